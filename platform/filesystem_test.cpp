#include "platform/filesystem.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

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

// Two removers of one tree at once (a case ending while an interrupt cleans up its home) each
// see entries vanish under them; both succeed and nothing is left.
TEST_F(FilesystemTest, TreeRemovedTwiceAtOnceIsGoneWithoutError) {
    for (int round = 0; round < 10; ++round) {
        for (int directory = 0; directory < 20; ++directory) {
            const fs::path below = root_ / std::to_string(directory) / "nested";
            create_directory_tree(below);
            for (int file = 0; file < 10; ++file) {
                write_file(below / std::to_string(file), "x");
            }
        }
        std::error_code other_error;
        std::thread other([&] { other_error = remove_tree(root_); });
        const std::error_code error = remove_tree(root_);
        other.join();
        EXPECT_FALSE(error) << error.message();
        EXPECT_FALSE(other_error) << other_error.message();
        ASSERT_FALSE(fs::exists(root_)) << "round " << round;
    }
}

// A home that a tool which has just been ended still writes into cannot be removed while it
// writes, with an error that says so: the home is removed again until the writer is gone, and
// is then removed. Errors that no end of a tool clears are tried once.
TEST_F(FilesystemTest, ATreeThatIsStillFilledFailsWithAnErrorThatClearsWhenTheWriterEnds) {
    std::atomic<bool> writing{true};
    std::thread writer([&] {
        for (int file = 0; writing; ++file) {
            std::error_code ignored;
            fs::create_directories(root_ / "inbox", ignored);
            std::ofstream(root_ / "inbox" / std::to_string(file)) << "message";
        }
    });
    std::error_code error;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!error && std::chrono::steady_clock::now() < give_up) {
        if (fs::exists(root_ / "inbox")) {
            error = remove_tree(root_);
        }
    }
    writing = false;
    writer.join();
    EXPECT_EQ(error, std::errc::directory_not_empty) << error.message();
    EXPECT_TRUE(may_clear_when_users_end(error));
    EXPECT_FALSE(remove_tree(root_));
    EXPECT_FALSE(fs::exists(root_));
    for (const std::errc permanent :
         {std::errc::permission_denied, std::errc::read_only_file_system,
          std::errc::operation_not_permitted}) {
        EXPECT_FALSE(may_clear_when_users_end(std::make_error_code(permanent)));
    }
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

// The operations of a message store: what a listing shows, a rename that replaces, a removal of
// a file or an empty directory, and a file created only when it is missing.
TEST_F(FilesystemTest, StoreOperationsListMoveAndRemove) {
    create_directory_tree(root_);
    EXPECT_TRUE(platform::create_directory(root_ / "dir"));
    EXPECT_FALSE(platform::create_directory(root_ / "dir"));
    write_file(root_ / "message", "first");
    create_file_if_missing(root_ / "message");
    create_file_if_missing(root_ / "empty");
    fs::create_directory_symlink(root_ / "dir", root_ / "link");
    fs::create_symlink(root_ / "missing", root_ / "dangling");

    std::vector<std::string> listed;
    const auto entries = list_directory(root_);
    ASSERT_TRUE(entries);
    for (const DirectoryEntry& entry : *entries) {
        listed.push_back(entry.name.string() + (entry.is_directory ? "/" : ""));
    }
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::string>{"dangling", "dir/", "empty", "link/", "message"}));
    EXPECT_EQ(list_directory(root_ / "dir").value().size(), 0u);

    EXPECT_EQ(path_kind(root_ / "message"), PathKind::file);
    EXPECT_EQ(path_kind(root_ / "link"), PathKind::directory);
    EXPECT_EQ(path_kind(root_ / "dangling"), PathKind::missing);
    EXPECT_EQ(read_file(root_ / "empty"), "");
    EXPECT_TRUE(move_path(root_ / "message", root_ / "empty"));
    EXPECT_EQ(read_file(root_ / "empty"), "first");
    EXPECT_EQ(path_kind(root_ / "message"), PathKind::missing);

    EXPECT_TRUE(remove_path(root_ / "empty"));
    EXPECT_TRUE(remove_path(root_ / "dir"));
    EXPECT_EQ(list_directory(root_ / "dir"), std::nullopt);
    EXPECT_FALSE(remove_path(root_ / "dir"));
    EXPECT_FALSE(move_path(root_ / "message", root_ / "elsewhere"));
}

// Only a path that is not there reads as missing; whatever else the system refuses is an error
// that names the path, never taken for an absent file or an empty directory.
TEST_F(FilesystemTest, StoreOperationsFailLoudlyExceptForAMissingPath) {
    create_directory_tree(root_ / "dir/sub");
    write_file(root_ / "file", "");
    const std::string root = root_.string();
    const struct {
        std::function<void()> operation;
        std::string error;
    } cases[] = {
        {[&] { path_kind(root_ / "file/child"); },
         "cannot read " + root + "/file/child: Not a directory (os error 20)"},
        {[&] { list_directory(root_ / "file"); },
         "cannot list directory " + root + "/file: Not a directory (os error 20)"},
        {[&] { read_file(root_ / "dir"); },
         "cannot read file " + root + "/dir: Is a directory (os error 21)"},
        {[&] { read_file(root_ / "missing"); },
         "cannot open file " + root + "/missing: No such file or directory (os error 2)"},
        {[&] { platform::create_directory(root_ / "missing/child"); },
         "cannot create directory " + root +
             "/missing/child: No such file or directory (os error 2)"},
        {[&] { create_file_if_missing(root_ / "dir"); },
         "cannot create file " + root + "/dir: Is a directory (os error 21)"},
        {[&] { move_path(root_ / "dir", root_ / "file"); },
         "cannot move " + root + "/dir to " + root + "/file: Not a directory (os error 20)"},
        {[&] { remove_path(root_ / "dir"); },
         "cannot remove " + root + "/dir: Directory not empty (os error 39)"},
    };
    for (const auto& [operation, error] : cases) {
        EXPECT_EQ(error_of(operation), error);
    }
    EXPECT_EQ(path_kind(root_ / "missing/child"), PathKind::missing);
    EXPECT_EQ(list_directory(root_ / "missing/child"), std::nullopt);
}

TEST(PathUtf8, RoundTripsNonAsciiNames) {
    const std::string name = "tmp-J\xC3\xB6s\xC3\xA9-\xC3\x9F/\xE2\x82\xAC";
    EXPECT_EQ(path_to_utf8(path_from_utf8(name)), name);
    EXPECT_EQ(path_from_utf8(name).filename(), path_from_utf8("\xE2\x82\xAC"));
}

}  // namespace
}  // namespace platform
