// The one way a command fails: a text for standard error and the exit code to end with.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vesk {

inline constexpr int k_exit_error = 1;
inline constexpr int k_exit_usage = 2;

// what() is the whole text for standard error, without a final line feed; it may span lines.
class Error : public std::runtime_error {
  public:
    explicit Error(const std::string& text, int exit_code = k_exit_error)
        : std::runtime_error(text), exit_code_(exit_code) {}

    int exit_code() const { return exit_code_; }

  private:
    int exit_code_;
};

// A command line the tool does not understand (exit 2); the only error that mentions usage.
Error usage_error(const std::string& problem, std::string_view synopsis);

// The perch `id` (already checked) has not been set up: "NO_PERCH:" id, then a hint.
Error no_perch_error(const std::string& id);

// A file-system call on `path` failed: "vesk: cannot " doing, the path, and the system's reason.
Error file_error(std::string_view doing, const std::filesystem::path& path, std::error_code code);

}  // namespace vesk
