// Inside the platform layer, Linux: starting a child in a sandbox, and what decides whether the
// kernel can confine children at all.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

#include "platform/confinement.h"

namespace platform {

// What keeps a kernel whose Landlock reports ABI `abi` from confining children, or nullopt when
// nothing does; `error` is the query's errno when `abi` is below 1.
std::optional<std::string> landlock_shortfall(int abi, int error);

// One child to start in a sandbox, with the strings the caller keeps alive meanwhile.
struct SandboxedStart {
    // Searched for along `search_path` as execvp does when it holds no slash.
    const char* program;
    const char* search_path;
    char* const* argv;
    char* const* envp;
    // The child's standard input, output and error; the caller keeps its own.
    int streams[3];
};

// Starts the child in the sandbox and returns its id: a child of this process, not yet reaped,
// leading a process group of its own, that has executed the program. Throws std::system_error:
// with the error of the exec when the program could not run (that child is then reaped), or
// when the sandbox cannot be had or does not answer in time, naming the cause.
pid_t start_in(const Sandbox& sandbox, const SandboxedStart& start);

// Why the children of a sandbox get no namespaces of their own here, or nullopt when they do.
// Learnt from the first sandbox started; asked before, a sandbox is started for the asking and
// ended again. Throws std::system_error when that sandbox cannot be had.
std::optional<std::string> namespaces_missing();

}  // namespace platform
