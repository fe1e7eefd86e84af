#include "runner/log_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace runner {
namespace {

// The log file stays open for the whole run while test cases start tools; none may inherit it.
TEST(LogFile, IsNotInheritedByChildProcesses) {
    const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                       ("log_file_test_" + std::to_string(::getpid()) + ".log");
    {
        LogFile log(path);
        int descriptors_of_log = 0;
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
            std::error_code error;
            if (std::filesystem::read_symlink(entry.path(), error) != path) {
                continue;
            }
            ++descriptors_of_log;
            const int descriptor = std::stoi(entry.path().filename().string());
            EXPECT_NE(::fcntl(descriptor, F_GETFD) & FD_CLOEXEC, 0) << "descriptor " << descriptor;
        }
        EXPECT_EQ(descriptors_of_log, 1);
    }
    std::filesystem::remove(path);
}

}  // namespace
}  // namespace runner
