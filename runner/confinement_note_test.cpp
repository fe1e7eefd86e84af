#include "runner/confinement_note.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace runner {
namespace {

// The refusals of the system's messages and the runtimes' words for them, wherever they stand in
// a tool's output; other errors are not refusals.
TEST(ConfinementNote, RecognisesTheRefusalsOfTheSystem) {
    struct Case {
        const char* output;
        bool refusal;
    };
    const Case cases[] = {
        {"scenario_tool: cannot create /root/x: Permission denied\n", true},
        {"PermissionError: [Errno 1] Operation not permitted", true},
        {"touch: cannot touch '/x': Read-only file system", true},
        {"Error: unable to open database file", true},
        {"OSError: out of pty devices", true},
        {"database is locked", false},
        {"permission denied", false},
        {"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(speaks_of_refusal(c.output), c.refusal) << c.output;
    }
}

// The path that a line with a refusal names before it, bare; lines without a refusal name none.
TEST(ConfinementNote, FindsThePathsARefusalNames) {
    struct Case {
        const char* output;
        std::vector<std::string> paths;
    };
    const Case cases[] = {
        {"vesk: cannot create ~/.kvr/veskery: Permission denied\n", {"~/.kvr/veskery"}},
        {"mkdir: cannot create directory '/root/.kvr': Permission denied\n", {"/root/.kvr"}},
        {"touch: cannot touch \xe2\x80\x98/etc/x\xe2\x80\x99: Read-only file system\n", {"/etc/x"}},
        {"open(\"/a/b\") failed: Operation not permitted\nopen(/a/b): Permission denied\n",
         {"/a/b"}},
        {"cannot copy /src/x to /dst/y: Permission denied\n", {"/dst/y"}},
        {"cannot open C:\\Users\\me\\x: Permission denied\n", {"C:\\Users\\me\\x"}},
        {"/a/b: No such file or directory\nPermission denied\n", {}},
        {"unable to open database file\n", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(refused_paths(c.output), c.paths) << c.output;
    }
}

// With the paths that failing cases' tools were refused, the note names them before it speaks
// of confinement.
TEST(ConfinementNote, NamesTheRefusedPathsFirst) {
    EXPECT_EQ(confinement_note("/tmp/run", {"~/.kvr/veskery", "/root/x"}),
              "note: a tool of a failing case was refused, while it ran confined,\n"
              "  ~/.kvr/veskery\n"
              "  /root/x\n"
              "It reached outside its home, for example because it ignored HOME or KVR_HOME: the "
              "cause is\n"
              "likely in the tool.\n"
              "A confined tool may write only beneath its home, beneath the temporary directory\n"
              "/tmp/run, beneath /dev/shm, and to /dev/null, /dev/zero, /dev/full and its "
              "terminal.\n"
              "To run the tools unconfined: NATIVE_VESK_CONFINE=0.\n");
}

// The note is due once a case fails after a confined tool of its own spoke of a refusal: not for
// a passing case that saw one, nor for a failing case after one on the same thread that passed.
// Once due, it stays due (one test: the note is the process's).
TEST(ConfinementNote, IsDueForAFailingCaseWhoseToolWasRefused) {
    start_confined_case();
    watch_confined_output("", "cannot write: Permission denied\n");
    end_confined_case(false);
    start_confined_case();
    watch_confined_output("bad id\n", "");
    end_confined_case(true);
    EXPECT_FALSE(confinement_note_due());

    start_confined_case();
    watch_confined_output("Operation not permitted\n", "");
    watch_confined_output("", "");
    end_confined_case(true);
    EXPECT_TRUE(confinement_note_due());
    EXPECT_EQ(confinement_note("/tmp/run"),
              "note: a tool of a failing case was refused a write or an operation (\"Permission "
              "denied\",\n"
              "\"Operation not permitted\" or \"Read-only file system\") while it ran confined, "
              "which may be\n"
              "the cause. A confined tool may write only beneath its home, beneath the temporary "
              "directory\n"
              "/tmp/run, beneath /dev/shm, and to /dev/null, /dev/zero, /dev/full and its "
              "terminal.\n"
              "To run the tools unconfined: NATIVE_VESK_CONFINE=0.\n");
}

}  // namespace
}  // namespace runner
