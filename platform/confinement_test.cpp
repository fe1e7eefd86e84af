// Linux: a confined child changes files only beneath the directories it was given, and writes to
// existing devices; it reads everywhere; the process that started it stays free.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "platform/confinement.h"
#include "platform/process.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// A fresh directory with `inside` (given to the child) and `outside` (not) in it.
class ConfinementTest : public testing::Test {
  protected:
    void SetUp() override {
        if (const std::optional<std::string>& reason = confinement_unavailable()) {
            GTEST_SKIP() << "no confinement here: " << *reason;
        }
        root_ = fs::temp_directory_path() /
                ("confinement-test-" + std::to_string(std::random_device{}()));
        fs::create_directories(inside());
        fs::create_directories(outside());
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    fs::path inside() const { return root_ / "inside"; }
    fs::path outside() const { return root_ / "outside"; }

    // What the confined child reports of one file operation.
    static std::string confined(const std::string& operation, const fs::path& path,
                                const fs::path& writable) {
        Command command(PLATFORM_TEST_CHILD);
        command.arg("file")
            .arg(operation)
            .arg(path.string())
            .confine(std::make_shared<Sandbox>(std::vector{writable}));
        const Output output = run(command);
        EXPECT_EQ(output.exit_code, 0) << output.stderr_bytes;
        return output.stdout_bytes;
    }

  private:
    fs::path root_;
};

void write_text(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

std::string read_text(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

TEST_F(ConfinementTest, ChangesOnlyBeneathTheWritableDirectories) {
    struct Case {
        const char* operation;
        bool in_writable;
        const char* expected;
    };
    const Case cases[] = {
        {"create", true, "ok"},   {"create", false, "Permission denied"},
        {"truncate", true, "ok"}, {"truncate", false, "Permission denied"},
        {"remove", true, "ok"},   {"remove", false, "Permission denied"},
        {"read", false, "ok"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.operation) + (c.in_writable ? " inside" : " outside"));
        const fs::path file = (c.in_writable ? inside() : outside()) / "file";
        std::error_code ignored;
        fs::remove(file, ignored);
        if (std::string(c.operation) != "create") {
            write_text(file, "kept");
        }
        EXPECT_EQ(confined(c.operation, file, inside()), c.expected);
        if (!c.in_writable) {
            const bool should_exist = std::string(c.operation) != "create";
            EXPECT_EQ(fs::exists(file), should_exist);
            if (should_exist) {
                EXPECT_EQ(read_text(file), "kept");
            }
        }
    }
}

// /dev/null is written to by shells and runtimes everywhere; no new file can be made there.
TEST_F(ConfinementTest, WritesToExistingDevicesOnly) {
    EXPECT_EQ(confined("truncate", "/dev/null", inside()), "ok");
    const fs::path made = "/dev/confinement-test-" + std::to_string(std::random_device{}());
    EXPECT_EQ(confined("create", made, inside()), "Permission denied");
    std::error_code ignored;
    fs::remove(made, ignored);
}

// The restriction binds the child alone: this process still writes outside afterwards.
TEST_F(ConfinementTest, LeavesTheStartingProcessFree) {
    EXPECT_EQ(confined("create", outside() / "file", inside()), "Permission denied");
    write_text(outside() / "file", "written");
    EXPECT_EQ(read_text(outside() / "file"), "written");
}

// A directory that cannot be opened stops the start with an error naming it.
TEST_F(ConfinementTest, MissingWritableDirectoryIsAnErrorNamingIt) {
    const fs::path missing = outside() / "missing";
    Command command(PLATFORM_TEST_CHILD);
    command.arg("pid").confine(std::make_shared<Sandbox>(std::vector{missing}));
    try {
        run(command);
        FAIL() << "started";
    } catch (const std::system_error& error) {
        EXPECT_EQ(std::string(error.what()), "confining writes to " + missing.string() +
                                                 ": No such file or directory (os error 2)");
    }
}

}  // namespace
}  // namespace platform
