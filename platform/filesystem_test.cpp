#include "platform/filesystem.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/os_error.h"

namespace platform {
namespace {

TEST(CreatePrivateDirectory, CreatesOnceForTheOwnerOnlyAndReportsOtherErrors) {
    const std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("platform_test_" + std::to_string(getpid()));
    std::filesystem::remove_all(root);

    EXPECT_TRUE(create_private_directory(root));
    struct stat info;
    ASSERT_EQ(stat(root.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    EXPECT_FALSE(create_private_directory(root));
    try {
        create_private_directory(root / "missing" / "child");
        ADD_FAILURE() << "created a directory under a missing parent";
    } catch (const std::system_error& error) {
        EXPECT_EQ(describe(error), "No such file or directory (os error 2)");
    }
    std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace platform
