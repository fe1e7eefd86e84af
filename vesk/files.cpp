/*
 * Wraps the platform's file operations so that their failures reach the commands as the tool's own
 * Error. Each wrapper passes its call and a few words on what it was doing to one helper, which
 * turns a PathError into the text of file_error; results such as a false from a move go back
 * unchanged. Paths cross to and from text as UTF-8 only. Atomic writes combine these parts with
 * names from a generator that any thread or process may use at once.
 */
#include "vesk/files.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>
#include <system_error>

#include "vesk/error.h"

namespace vesk {

namespace fs = std::filesystem;

namespace {

// Stands in for a process id, which the standard library cannot tell: two processes that
// start in the same nanosecond still draw different tokens.
std::uint64_t process_token() {
    // Drawn once, at the first call, and kept for the life of the process; the language guards
    // this against threads that race to it.
    static const std::uint64_t token = [] {
        std::random_device source;
        return (static_cast<std::uint64_t>(source()) << 32) ^ source();
    }();
    return token;
}

}  // namespace

fs::path path_from_utf8(std::string_view text) {
    return fs::path(std::u8string(text.begin(), text.end()));
}

std::string utf8_of(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::string unique_name(std::string_view suffix) {
    static std::atomic<std::uint32_t> counter{0};
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
    // The longest name fits: 20 digits, 16 hex digits, at most 10 for the counter and two dashes
    // make 48 characters. Zero padding makes names sort as text by their time, and the counter
    // separates those of one process that share a nanosecond.
    char name[64];
    std::snprintf(name, sizeof name, "%020lld-%016llx-%08u", static_cast<long long>(nanoseconds),
                  static_cast<unsigned long long>(process_token()),
                  static_cast<unsigned>(counter.fetch_add(1)));
    return std::string(name) + std::string(suffix);
}

namespace {

// Runs a file operation of the platform, turning its failure into the tool's error.
template <typename Operation>
auto reporting(std::string_view doing, Operation operation) {
    try {
        return operation();
    } catch (const platform::PathError& error) {
        // Other exceptions pass through untouched.
        throw file_error(doing, error.path(),
                         std::error_code(error.code().value(), std::system_category()));
    }
}

}  // namespace

platform::PathKind kind_of(const fs::path& path) {
    return reporting("look at", [&] { return platform::path_kind(path); });
}

std::optional<std::vector<platform::DirectoryEntry>> entries_of(const fs::path& dir,
                                                                std::string_view doing) {
    return reporting(doing, [&] { return platform::list_directory(dir); });
}

void make_directories(const fs::path& path) {
    reporting("create", [&] { platform::create_directory_tree(path); });
}

bool make_directory(const fs::path& path) {
    return reporting("create", [&] { return platform::create_directory(path); });
}

std::string read_file(const fs::path& path) {
    return reporting("read", [&] { return platform::read_file(path); });
}

void write_file_atomically(const fs::path& scratch_dir, const fs::path& target,
                           std::string_view content) {
    // The content is written in full under a name of its own and only then moved, so a failed
    // write leaves target as it was and parallel writers do not mix.
    const fs::path scratch = scratch_dir / unique_name(".part");
    try {
        reporting("write", [&] { platform::write_file(scratch, content); });
        reporting("move a new file into place at", [&] {
            // A false here means the file just written is gone, which is a failure; move_file
            // hands the same false to its caller as an answer.
            if (!platform::move_path(scratch, target)) {
                throw platform::PathError(
                    "cannot move", scratch,
                    std::make_error_code(std::errc::no_such_file_or_directory));
            }
        });
    } catch (const Error&) {
        // The half-made file is of no use to anyone; the error that stopped it is the news.
        static_cast<void>(platform::remove_tree(scratch));
        throw;
    }
}

void touch_file(const fs::path& path) {
    reporting("create", [&] { platform::create_file_if_missing(path); });
}

bool move_file(const fs::path& from, const fs::path& to) {
    return reporting("move a file to", [&] { return platform::move_path(from, to); });
}

bool remove_entry(const fs::path& path) {
    return reporting("remove", [&] { return platform::remove_path(path); });
}

}  // namespace vesk
