#include "vesk/files.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

#include "vesk/error.h"

namespace vesk {

namespace fs = std::filesystem;

namespace {

// Stands in for a process id, which the standard library cannot tell: two processes that
// start in the same nanosecond still draw different tokens.
std::uint64_t process_token() {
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
    char name[64];
    std::snprintf(name, sizeof name, "%020lld-%016llx-%08u", static_cast<long long>(nanoseconds),
                  static_cast<unsigned long long>(process_token()),
                  static_cast<unsigned>(counter.fetch_add(1)));
    return std::string(name) + std::string(suffix);
}

fs::file_status status_of(const fs::path& path) {
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (error && error != std::errc::no_such_file_or_directory) {
        throw file_error("look at", path, error);
    }
    return status;
}

std::string read_file(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        throw std::runtime_error("cannot open " + utf8_of(path));
    }
    std::string content{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    if (file.bad()) {
        throw std::runtime_error("cannot read " + utf8_of(path));
    }
    return content;
}

void write_file_atomically(const fs::path& scratch_dir, const fs::path& target,
                           std::string_view content) {
    const fs::path scratch = scratch_dir / unique_name(".part");
    {
        std::ofstream file(scratch, std::ios::binary | std::ios::trunc);
        if (!file) {
            throw std::runtime_error("cannot create " + utf8_of(scratch));
        }
        file.write(content.data(), static_cast<std::streamsize>(content.size()));
        file.close();
        if (!file) {
            std::error_code ignored;
            fs::remove(scratch, ignored);
            throw std::runtime_error("cannot write " + utf8_of(scratch));
        }
    }
    std::error_code error;
    fs::rename(scratch, target, error);
    if (error) {
        std::error_code ignored;
        fs::remove(scratch, ignored);
        throw fs::filesystem_error("cannot move a new file into place", scratch, target, error);
    }
}

void touch_file(const fs::path& path) {
    std::ofstream file(path, std::ios::binary | std::ios::app);
    if (!file) {
        throw std::runtime_error("cannot create " + utf8_of(path));
    }
}

}  // namespace vesk
