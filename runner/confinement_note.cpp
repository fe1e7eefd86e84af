/*
 * Finds refusals in the output of confined tools and composes the note for the end of a run. Each
 * thread gathers what its current case saw in thread-local state; end_confined_case either drops
 * it or, for a failing case that saw a refusal, merges it into one list shared by the process. The
 * calls for a case must come in the order start, watch, end and on one thread, since another
 * thread would see its own separate state. The note covers what has been merged by the time it is
 * composed.
 */
#include "runner/confinement_note.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>

#include "platform/filesystem.h"

namespace runner {
namespace {

// Matched as exact, case-sensitive substrings, so "permission denied" does not count. Where a line
// holds two of them, the one listed first here decides where refused_paths cuts the line, wherever
// they stand in it.
constexpr std::array<std::string_view, 5> k_refusals = {
    "Permission denied", "Operation not permitted", "Read-only file system",
    "unable to open database file", "out of pty devices"};

// Beyond these the note names no more paths: the first show where the tool went wrong.
constexpr std::size_t k_most_paths = 3;

// Per worker thread: a case runs on one thread from its start to its end.
thread_local bool refused_in_case = false;
thread_local std::vector<std::string> paths_in_case;
std::atomic<bool> note_due{false};

struct NotedPaths {
    std::mutex mutex;
    std::vector<std::string> paths;
};

// Created on first use and never deleted, so the list stays valid for threads or destructors that
// still run while the process exits.
NotedPaths& noted_paths() {
    static NotedPaths* const noted = new NotedPaths;
    return *noted;
}

void add_once(std::vector<std::string>& paths, std::string path) {
    if (paths.size() < k_most_paths && std::ranges::find(paths, path) == paths.end()) {
        paths.push_back(std::move(path));
    }
}

// A lone "/" is too short to count. A drive needs its slash too: "C:\x" passes, "C:x" does not.
bool is_path(std::string_view word) {
    const bool drive = word.size() > 2 && word[1] == ':' && (word[2] == '\\' || word[2] == '/') &&
                       ((word[0] >= 'A' && word[0] <= 'Z') || (word[0] >= 'a' && word[0] <= 'z'));
    return word.size() > 1 && (word.starts_with('/') || word.starts_with("~/") || drive);
}

// `word` without the quotes around it and the punctuation after it.
std::string_view bare(std::string_view word) {
    constexpr std::string_view k_around = "'\"`:;";
    constexpr std::array<std::string_view, 2> k_typographic_quotes = {"\xe2\x80\x98",
                                                                      "\xe2\x80\x99"};
    // Quotes and punctuation can be nested, so the ends are peeled until a pass removes nothing.
    // For '/root/.kvr': the first pass takes the leading quote and the colon, the second the
    // closing quote, and the third ends the loop. Starting one above the size lets the first pass
    // run.
    for (std::size_t before = word.size() + 1; word.size() < before;) {
        before = word.size();
        for (const std::string_view quote : k_typographic_quotes) {
            if (word.starts_with(quote)) {
                word.remove_prefix(quote.size());
            }
            if (word.ends_with(quote)) {
                word.remove_suffix(quote.size());
            }
        }
        if (!word.empty() && k_around.find(word.front()) != std::string_view::npos) {
            word.remove_prefix(1);
        }
        if (!word.empty() && k_around.find(word.back()) != std::string_view::npos) {
            word.remove_suffix(1);
        }
    }
    return word;
}

// The last path among the words of `text`, if any; words end at a space, a parenthesis, an
// equals sign or a comma.
std::optional<std::string> last_path(std::string_view text) {
    constexpr std::string_view k_separators = " ()=,";
    std::optional<std::string> found;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = std::min(text.find_first_of(k_separators, start), text.size());
        const std::string_view word = bare(text.substr(start, end - start));
        if (is_path(word)) {
            // A later path replaces an earlier one: "cannot copy /src/x to /dst/y" gives /dst/y,
            // the one nearest the refusal.
            found = std::string(word);
        }
        start = end + 1;
    }
    return found;
}

}  // namespace

bool speaks_of_refusal(std::string_view output) {
    return std::ranges::any_of(k_refusals, [&](std::string_view refusal) {
        return output.find(refusal) != std::string_view::npos;
    });
}

std::vector<std::string> refused_paths(std::string_view output) {
    std::vector<std::string> paths;
    std::size_t start = 0;
    while (start < output.size()) {
        const std::size_t end = std::min(output.find('\n', start), output.size());
        const std::string_view line = output.substr(start, end - start);
        for (const std::string_view refusal : k_refusals) {
            if (const std::size_t at = line.find(refusal); at != std::string_view::npos) {
                if (std::optional<std::string> path = last_path(line.substr(0, at))) {
                    if (std::ranges::find(paths, *path) == paths.end()) {
                        paths.push_back(std::move(*path));
                    }
                }
                break;
            }
        }
        start = end + 1;
    }
    return paths;
}

void start_confined_case() {
    refused_in_case = false;
    paths_in_case.clear();
}

void watch_confined_output(std::string_view stdout_bytes, std::string_view stderr_bytes) {
    for (const std::string_view output : {stdout_bytes, stderr_bytes}) {
        if (speaks_of_refusal(output)) {
            // Set even when no path is named, so that such a failure still makes the note due.
            refused_in_case = true;
            for (std::string& path : refused_paths(output)) {
                add_once(paths_in_case, std::move(path));
            }
        }
    }
}

void end_confined_case(bool failed) {
    if (failed && refused_in_case) {
        const std::lock_guard lock(noted_paths().mutex);
        for (std::string& path : paths_in_case) {
            add_once(noted_paths().paths, std::move(path));
        }
        // Set after the merge, so a thread that sees it true finds this case's paths already
        // merged; nothing sets it back.
        note_due = true;
    }
    refused_in_case = false;
    paths_in_case.clear();
}

bool confinement_note_due() {
    return note_due;
}

std::string confinement_note(const std::filesystem::path& temporary_directory,
                             const std::vector<std::string>& paths) {
    std::string text;
    if (paths.empty()) {
        // Ends in a space, not a line break: the shared ending below continues the same line.
        text =
            "note: a tool of a failing case was refused a write or an operation (\"Permission "
            "denied\",\n"
            "\"Operation not permitted\" or \"Read-only file system\") while it ran confined, "
            "which may be\n"
            "the cause. ";
    } else {
        text = "note: a tool of a failing case was refused, while it ran confined,\n";
        for (const std::string& path : paths) {
            text += "  " + path + "\n";
        }
        text +=
            "It reached outside its home, for example because it ignored HOME or KVR_HOME: the "
            "cause is\nlikely in the tool.\n";
    }
    return text +
           "A confined tool may write only beneath its home, beneath the temporary directory\n" +
           platform::path_to_utf8(temporary_directory) +
           ", beneath /dev/shm, and to /dev/null, /dev/zero, /dev/full and its terminal.\n"
           "To run the tools unconfined: NATIVE_VESK_CONFINE=0.\n";
}

std::string confinement_note(const std::filesystem::path& temporary_directory) {
    // Held while the other overload reads the list by reference; that overload takes no lock
    // itself, so the mutex is not taken twice.
    const std::lock_guard lock(noted_paths().mutex);
    return confinement_note(temporary_directory, noted_paths().paths);
}

}  // namespace runner
