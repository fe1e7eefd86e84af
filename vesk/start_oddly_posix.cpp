// POSIX: starts a program the way a careless parent may, for the tests of how vesk copes.
//
//   vesk_start_oddly no-arguments PROGRAM        PROGRAM with an empty argument list (argc 0
//                                                 where the kernel allows it)
//   vesk_start_oddly stdout-full PROGRAM ARGS...  PROGRAM with standard output on /dev/full
//
// The program replaces this one, so its exit status and output are what the caller sees.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

extern char** environ;

namespace {

int usage() {
    std::fputs("usage: vesk_start_oddly no-arguments|stdout-full PROGRAM [ARGS...]\n", stderr);
    return 127;
}

int failed(const char* what) {
    std::fprintf(stderr, "vesk_start_oddly: %s: %s\n", what, std::strerror(errno));
    return 127;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        return usage();
    }
    const std::string_view mode = argv[1];
    const char* program = argv[2];
    if (mode == "no-arguments") {
        char* no_arguments[] = {nullptr};
        execve(program, no_arguments, environ);
        return failed(program);
    }
    if (mode == "stdout-full") {
        const int full = open("/dev/full", O_WRONLY);
        if (full < 0) {
            return failed("/dev/full");
        }
        if (dup2(full, STDOUT_FILENO) < 0) {
            return failed("dup2");
        }
        close(full);
        execv(program, argv + 2);
        return failed(program);
    }
    return usage();
}
