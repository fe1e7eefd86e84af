// POSIX: a program that reports what its run was given, for the tests that paste a trace line
// into a shell: its argv, the variables whose names begin with TRACE_ (sorted, since shells and
// env order the environment differently) and its standard input, each on a line of its own as
// `what length:bytes`, so that every byte reads back unambiguously.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace {

void report(std::string& text, std::string_view what, std::string_view bytes) {
    text +=
        std::string(what) + ' ' + std::to_string(bytes.size()) + ':' + std::string(bytes) + '\n';
}

}  // namespace

int main(int argc, char** argv) {
    std::string text;
    for (int index = 0; index < argc; ++index) {
        report(text, "argv[" + std::to_string(index) + "]", argv[index]);
    }
    std::vector<std::string_view> variables;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (std::string_view(*entry).starts_with("TRACE_")) {
            variables.emplace_back(*entry);
        }
    }
    std::sort(variables.begin(), variables.end());
    for (const std::string_view variable : variables) {
        report(text, "env", variable);
    }
    std::string input;
    char buffer[4096];
    for (;;) {
        const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (count < 0) {
            std::perror("read");
            return 2;
        }
        if (count == 0) {
            break;
        }
        input.append(buffer, static_cast<std::size_t>(count));
    }
    report(text, "stdin", input);
    for (std::string_view left = text; !left.empty();) {
        const ssize_t count = ::write(STDOUT_FILENO, left.data(), left.size());
        if (count < 0) {
            std::perror("write");
            return 2;
        }
        left.remove_prefix(static_cast<std::size_t>(count));
    }
    return 0;
}
