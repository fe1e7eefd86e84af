#include "platform/filesystem.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

namespace platform {
namespace {

namespace fs = std::filesystem;

class FilesystemTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("platform_test_" + std::to_string(getpid()));
        fs::remove_all(root_);
    }
    void TearDown() override { fs::remove_all(root_); }

    // The message of the PathError that `operation` throws; empty when it throws none.
    template <typename Operation>
    static std::string error_of(Operation operation) {
        try {
            operation();
        } catch (const PathError& error) {
            return error.what();
        }
        return {};
    }

    fs::path root_;
};

TEST_F(FilesystemTest, PrivateDirectoryIsCreatedOnceForTheOwnerOnly) {
    EXPECT_TRUE(create_private_directory(root_));
    struct stat info;
    ASSERT_EQ(stat(root_.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_FALSE(create_private_directory(root_));
    EXPECT_TRUE(is_private_directory(root_));
    std::filesystem::permissions(root_, std::filesystem::perms::group_read,
                                 std::filesystem::perm_options::add);
    EXPECT_FALSE(is_private_directory(root_));
    EXPECT_FALSE(is_private_directory(root_ / "missing"));
}

TEST_F(FilesystemTest, FilesAndDirectoriesOfAHomeAreMadeReadAndRemoved) {
    create_directory_tree(root_ / "a/b/c");
    create_directory_tree(root_ / "a/b/c");
    write_file(root_ / "a/b/c/file", "first\r\n\x1a");
    write_file(root_ / "a/b/c/file", std::string("second\0", 7));
    std::ifstream file(root_ / "a/b/c/file", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), std::string("second\0", 7));
    write_file(root_ / "a/empty", "");
    EXPECT_TRUE(path_exists(root_ / "a/empty"));
    EXPECT_FALSE(path_exists(root_ / "a/missing"));
    EXPECT_FALSE(path_exists(root_ / "a/missing/below"));

    EXPECT_FALSE(remove_tree(root_));
    EXPECT_FALSE(fs::exists(root_));
    EXPECT_FALSE(remove_tree(root_)) << "a missing tree is already removed";
}

// Every error names the path it is about, so that a failure in a deep home can be traced.
TEST_F(FilesystemTest, ErrorsNameThePath) {
    create_directory_tree(root_);
    write_file(root_ / "file", "");
    const std::string root = root_.string();
    EXPECT_EQ(error_of([&] { create_private_directory(root_ / "missing/child"); }),
              "cannot create directory " + root +
                  "/missing/child: No such file or directory (os error 2)");
    EXPECT_EQ(error_of([&] { create_directory_tree(root_ / "file/child"); }),
              "cannot create directory " + root + "/file/child: Not a directory (os error 20)");
    EXPECT_EQ(
        error_of([&] { write_file(root_ / "missing/file", "x"); }),
        "cannot create file " + root + "/missing/file: No such file or directory (os error 2)");
    EXPECT_EQ(error_of([&] { path_exists(root_ / std::string(5000, 'n')); }),
              "cannot read " + root + "/" + std::string(5000, 'n') +
                  ": File name too long (os error 36)");
}

TEST(PathUtf8, RoundTripsNonAsciiNames) {
    const std::string name = "tmp-J\xC3\xB6s\xC3\xA9-\xC3\x9F/\xE2\x82\xAC";
    EXPECT_EQ(path_to_utf8(path_from_utf8(name)), name);
    EXPECT_EQ(path_from_utf8(name).filename(), path_from_utf8("\xE2\x82\xAC"));
}

}  // namespace
}  // namespace platform
