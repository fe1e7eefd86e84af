#include "runner/confinement_note.h"

#include <gtest/gtest.h>

#include <string>

namespace runner {
namespace {

// The three refusals of the system's messages, wherever they stand in a tool's output; other
// errors are not refusals.
TEST(ConfinementNote, RecognisesTheRefusalsOfTheSystem) {
    struct Case {
        const char* output;
        bool refusal;
    };
    const Case cases[] = {
        {"scenario_tool: cannot create /root/x: Permission denied\n", true},
        {"PermissionError: [Errno 1] Operation not permitted", true},
        {"touch: cannot touch '/x': Read-only file system", true},
        {"unable to open database file", false},
        {"permission denied", false},
        {"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(speaks_of_refusal(c.output), c.refusal) << c.output;
    }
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
