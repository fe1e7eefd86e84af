// Confining what a child may do: a program under test that ignores the home it was given must
// not reach the user's real files, terminal or processes. Where the system offers no such
// restriction, children run unconfined, and the reason says why.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// Whether this process can confine its children: nullopt when it can, else the reason it cannot,
// in words for a person ("kernel without Landlock"). Asked of the system once.
const std::optional<std::string>& confinement_unavailable();

// Whether confined children are also kept from signalling any process and from connecting to
// any abstract unix socket outside their sandbox; false where the system confines files only.
bool confinement_scopes_processes();

// A directory of the user's that a sandbox cannot protect, since a writable directory is or
// holds it.
struct UnprotectedDirectory {
    std::string what;  // "home directory" (the password database's), "working directory"
    std::filesystem::path path;
    std::filesystem::path writable;
};

// The user's directories that writing beneath `writable` reaches; empty where nothing is
// confined.
std::vector<UnprotectedDirectory> unprotected_directories(
    const std::vector<std::filesystem::path>& writable);

// One confinement that a group of children shares (the tool runs of one test case): every child
// started in it, and everything those start, may create, write, rename and remove files only
// beneath `writable` and beneath /dev/shm, write only to the null devices, /dev/tty and this
// process's terminal, push nothing into a terminal's input, and get no descriptor beyond its
// standard streams. Where the system scopes them, the children of one sandbox may signal and
// reach each other, and nothing outside it. Everything stays readable and executable; this
// process stays unrestricted. Children start as this process's own, as any other child.
// Nothing is taken from the system until the first child starts in it; that start throws
// std::system_error when the confinement cannot be had (naming the directory it concerns).
class Sandbox {
  public:
    explicit Sandbox(std::vector<std::filesystem::path> writable);
    // Children that still run stay confined; only starting more ends.
    ~Sandbox();
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    const std::vector<std::filesystem::path>& writable() const { return writable_; }

    struct Keeper;  // the OS side; it takes from the system at the first start
    // For the OS's process source; the keeper serialises its own use.
    Keeper& keeper() const { return *keeper_; }

  private:
    std::vector<std::filesystem::path> writable_;
    std::unique_ptr<Keeper> keeper_;
};

}  // namespace platform
