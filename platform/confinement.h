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

// One layer of the confinement of a sandbox's children: its name, and why it does not hold here
// (nullopt when it does).
struct ConfinementLayer {
    std::string name;
    std::optional<std::string> missing;
};

// The layers, outermost first, where children can be confined at all; empty elsewhere. What the
// namespaces give is learnt from a sandbox, which is started for the asking when none has been.
// Throws std::system_error when that sandbox cannot be had.
std::vector<ConfinementLayer> confinement_layers();

// The layers for a person, a line each: "  NAME: yes", or "  NAME: no (WHY)".
std::string confinement_layers_trace();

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
// process's terminal, push nothing into a terminal's input nor take a terminal over, hold no
// capability, control no other process's limits, priority or scheduling, and get no descriptor
// beyond its standard streams. Where the system scopes them, the children of one sandbox may
// signal and reach each other, and nothing outside it. Where the system gives the sandbox
// namespaces of its own, they also see a network of their own (a loopback that the children of
// the sandbox share), pseudo-terminals and processes of their own, and no pathname socket outside
// `writable`. Everything stays readable and executable; this process stays unrestricted.
// Children start as this process's own, as any other child. Nothing is taken from the system
// until the first child starts in it; that start throws std::system_error when the confinement
// cannot be had (naming the directory it concerns). When the sandbox goes, whatever its children
// left running goes with it, and so it does when this process dies.
class Sandbox {
  public:
    explicit Sandbox(std::vector<std::filesystem::path> writable);
    // Ends whatever its children left running, and the terminal's modes go back to what they
    // were when the first sandbox started, should a child have changed them.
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
