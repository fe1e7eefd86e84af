/*
 * Checks the platform layer against the real Windows system: environment, error texts, file
 * operations and console detection. The file tests build a directory tree under the temporary
 * directory, work on it past MAX_PATH and remove it at the end, each step relying on what the
 * earlier ones left there. Pipe detection is asked of a child program, whose captured output is
 * the answer. Directory and pipe names carry the process id, so that test runs side by side do not
 * meet.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/environment.h"
#include "platform/filesystem.h"
#include "platform/os_error.h"
#include "platform/process.h"
#include "platform/testing/test_support_win32.h"

namespace platform {
namespace {

TEST(GetEnvWindows, ReadsUtf16ValuesAsUtf8AndTellsEmptyFromUnset) {
    const wchar_t* name = L"NATIVE_VESK_WIN32_TEST";
    struct Case {
        const char* what;
        const wchar_t* value;  // nullptr: unset
        std::optional<std::string> expected;
    };
    // 1000 units and no NUL inside, so the whole length must come back, not a cut value.
    const std::wstring long_value(1000, L'x');
    const Case cases[] = {
        {"unset", nullptr, std::nullopt},
        {"empty", L"", ""},
        {"beyond ASCII", L"\u00e9\u20ac\U0001F426", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x90\xA6"},
        {"longer than the first buffer", long_value.c_str(), std::string(1000, 'x')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A null value deletes the variable, so the "unset" case holds even if the process
        // inherited one of that name.
        ASSERT_TRUE(SetEnvironmentVariableW(name, c.value));
        // Asked for in lower case although set in upper case: Windows compares variable names
        // without regard to case.
        EXPECT_EQ(get_env("native_vesk_win32_test"), c.expected);
    }
    SetEnvironmentVariableW(name, nullptr);
}

TEST(OsErrorWindows, SystemMessageOnOneLineThenTheCode) {
    const std::string message = describe(os_error(ERROR_FILE_NOT_FOUND));
    EXPECT_TRUE(message.ends_with(" (os error 2)")) << message;
    // System messages end in a line break, which has to be gone before the code is appended.
    EXPECT_EQ(message.find_first_of("\r\n"), std::string::npos) << message;
    // 0x3FFFFFFF is 1073741823, a code without a system message, so the fallback text is expected.
    EXPECT_EQ(describe(os_error(0x3FFFFFFF)), "Unknown error (os error 1073741823)");
    // The C runtime's errno values keep the runtime's own words.
    EXPECT_EQ(describe(std::system_error(ENOENT, std::generic_category())),
              "No such file or directory (os error 2)");
}

// A home deep under a long temporary directory with a user's non-ASCII name passes MAX_PATH:
// every operation on it must still work, and an error must name the path.
TEST(FilesystemWindows, HomesWorkPastMaxPathWithNonAsciiNamesAndErrorsNameThePath) {
    const std::filesystem::path root =
        std::filesystem::temp_directory_path() /
        ("native_vesk_win32_" + std::to_string(GetCurrentProcessId()));
    EXPECT_TRUE(create_private_directory(root));
    // A directory that exists already is reported as false, not thrown as an error.
    EXPECT_FALSE(create_private_directory(root));
    // Two levels are absent, so creating the lower one must fail for want of its parent instead of
    // creating both.
    const std::filesystem::path missing = root / "missing" / "child";
    try {
        create_private_directory(missing);
        ADD_FAILURE() << "created a directory under a missing parent";
    } catch (const PathError& error) {
        EXPECT_EQ(error.code().value(), ERROR_PATH_NOT_FOUND);
        EXPECT_EQ(error.what(), "cannot create directory " + path_to_utf8(missing) + ": " +
                                    os_category().message(ERROR_PATH_NOT_FOUND));
    }

    std::filesystem::path deep = root / path_from_utf8("Jos\xC3\xA9-\xC3\x9F");
    // Each round adds a component named after the length so far, such as "directory-60", until the
    // path has 300 bytes. MAX_PATH is 260 units; the two accented letters take two bytes but one
    // unit each, which costs only 2 of the 40 to spare.
    while (path_to_utf8(deep).size() < 300) {
        deep /= "directory-" + std::to_string(path_to_utf8(deep).size());
    }
    create_directory_tree(deep);
    write_file(deep / "settings.json", "{}");
    EXPECT_TRUE(path_exists(deep / "settings.json"));
    // Windows reports a missing last component and a missing parent with different codes (file not
    // found, path not found); both must read as absent.
    EXPECT_FALSE(path_exists(deep / "missing"));
    EXPECT_FALSE(path_exists(deep / "missing" / "below"));
    EXPECT_EQ(remove_tree(root), std::error_code());
    EXPECT_FALSE(path_exists(root));
}

// The file operations of a message store past MAX_PATH: what the C runtime's directory listing
// and status calls get wrong there. Only a missing path reads as missing.
TEST(FilesystemWindows, StoreOperationsWorkPastMaxPath) {
    const std::filesystem::path root =
        std::filesystem::temp_directory_path() /
        ("native_vesk_store_" + std::to_string(GetCurrentProcessId()));
    std::filesystem::path deep = root;
    while (path_to_utf8(deep).size() < 300) {
        deep /= "directory-" + std::to_string(path_to_utf8(deep).size());
    }
    create_directory_tree(deep);
    EXPECT_TRUE(platform::create_directory(deep / "inbox"));
    EXPECT_FALSE(platform::create_directory(deep / "inbox"));
    write_file(deep / "message.part", "body");
    EXPECT_TRUE(move_path(deep / "message.part", deep / "inbox" / "message"));
    // The first move took the source away, so the second finds nothing to move and says so with
    // false.
    EXPECT_FALSE(move_path(deep / "message.part", deep / "inbox" / "again"));
    // The file exists here and must keep its content: "body" is read back from it below.
    create_file_if_missing(deep / "inbox" / "message");
    create_file_if_missing(deep / "ready");

    const auto entries = list_directory(deep);
    // Stops the test here when there is no listing, since the loop below dereferences it.
    ASSERT_TRUE(entries);
    std::vector<std::string> listed;
    for (const DirectoryEntry& entry : *entries) {
        listed.push_back(path_to_utf8(entry.name) + (entry.is_directory ? "/" : ""));
    }
    // The order in which a file system lists its entries is not fixed.
    std::sort(listed.begin(), listed.end());
    // Neither "." and "..", the moved message.part nor the message inside inbox may show up.
    EXPECT_EQ(listed, (std::vector<std::string>{"inbox/", "ready"}));
    EXPECT_EQ(read_file(deep / "inbox" / "message"), "body");
    EXPECT_EQ(path_kind(deep / "ready"), PathKind::file);
    EXPECT_EQ(path_kind(deep / "inbox"), PathKind::directory);
    EXPECT_EQ(path_kind(deep / "missing"), PathKind::missing);
    // A missing directory gives an empty result, while a path that is a file, tried next, throws.
    EXPECT_FALSE(list_directory(deep / "missing"));
    try {
        list_directory(deep / "ready");
        ADD_FAILURE() << "listed a file as a directory";
    } catch (const PathError& error) {
        EXPECT_EQ(error.what(), "cannot list directory " + path_to_utf8(deep / "ready") + ": " +
                                    os_category().message(ERROR_DIRECTORY));
    }

    EXPECT_TRUE(remove_path(deep / "inbox" / "message"));
    EXPECT_TRUE(remove_path(deep / "inbox"));
    // The second removal finds nothing, which is false and not an error.
    EXPECT_FALSE(remove_path(deep / "inbox"));
    EXPECT_EQ(remove_tree(root), std::error_code());
    EXPECT_EQ(path_kind(root), PathKind::missing);
}

// Terminal emulators on the Cygwin and MSYS runtimes give their programs pipes of a known form;
// any other pipe is plain redirected output.
TEST(ConsoleWindows, TerminalPipesCountAsTerminalsOtherPipesDoNot) {
    struct Case {
        std::string pipe;
        std::string expected;
    };
    const std::string id = std::to_string(GetCurrentProcessId());
    // The third name differs from the first only in its last word, so the ending must be checked
    // as well as the beginning.
    const Case cases[] = {
        {"msys-1888ae32e00d56aa-pty" + id + "-to-master", "yes"},
        {"cygwin-e022582115c10879-pty" + id + "-from-master", "yes"},
        {"msys-1888ae32e00d56aa-pty" + id + "-to-slave", "no"},
        {"native_vesk-" + id + "-plain", "no"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pipe);
        // The child makes the named pipe its standard output only while it asks, then puts the old
        // one back, so its answer still arrives here.
        EXPECT_EQ(run(Command(test_child_path()).arg("terminal").arg(c.pipe)).stdout_bytes,
                  c.expected);
    }
}

// Attributes exist exactly when standard output is a console, and setting them back works.
TEST(ConsoleWindows, AttributesOnlyOnAConsole) {
    const std::optional<std::uint16_t> attributes = console_attributes();
    EXPECT_EQ(attributes.has_value(), stdout_is_console());
    // On a console this writes back the value just read and changes nothing. Without one the
    // fallback is passed, and the call must return false.
    EXPECT_EQ(set_console_attributes(attributes.value_or(0x07)), stdout_is_console());
}

}  // namespace
}  // namespace platform
