/*
 * Turns a report into text that is the same on every run and compares it byte for byte with a
 * stored baseline. Callers mask first, through normalise or approvable_runs, and then pass the
 * result to matches_approved, which does no masking itself. The masks build on one another:
 * directories become tags such as <BUILD> first, because the later path rewriting looks for those
 * tags. The outcome is kept on disk as well as returned, since a mismatch leaves the new text
 * beside the baseline and a match removes it.
 */
#include "selftest/approval.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <system_error>

#include "platform/paths.h"
#include "runner/testing/text_pattern.h"

namespace selftest {
namespace {

using runner::testing::TextPattern;

namespace fs = std::filesystem;

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
    // An empty `from` would be found at `start` each time without moving it on, and the loop would
    // not end.
    if (from.empty()) {
        return text;
    }
    std::string out;
    std::size_t start = 0;
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, start)) {
        out.append(text, start, at - start);
        out.append(to);
        start = at + from.size();
    }
    out.append(text, start);
    return out;
}

std::optional<std::string> read_file(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return std::nullopt;
    }
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void write_file(const fs::path& path, std::string_view text) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Closing flushes the buffer, so a write that fails only then still shows in the check below.
    file.close();
    if (!file) {
        throw std::system_error(errno, std::generic_category(), "cannot write " + path.string());
    }
}

// Line `number` (from 1) of `text`, or a marker when the text is shorter.
std::string line_at(std::string_view text, std::size_t number) {
    std::size_t start = 0;
    for (std::size_t n = 1; n < number; ++n) {
        const std::size_t feed = text.find('\n', start);
        if (feed == std::string_view::npos) {
            return "(no such line)";
        }
        start = feed + 1;
    }
    if (start >= text.size()) {
        return "(no such line)";
    }
    return std::string(text.substr(start, text.find('\n', start) - start));
}

std::size_t first_differing_line(std::string_view a, std::string_view b) {
    std::size_t line = 1;
    for (std::size_t i = 0; i < a.size() && i < b.size() && a[i] == b[i]; ++i) {
        if (a[i] == '\n') {
            ++line;
        }
    }
    return line;
}

// A Windows report's own forms as the baselines hold them. Only a path under a masked directory
// is rewritten, up to the end of its word, so that a backslash elsewhere (an escape in a shown
// text) stays.
std::string baseline_path_forms(std::string text) {
    const std::string source = "tests/native_vesk.cpp";
    text = replace_all(std::move(text), platform::native_source_path(source), source);
    static constexpr std::string_view masked_directories[] = {"<BUILD>", "<HOME>", "<TMP>"};
    for (std::size_t at = text.find('<'); at != std::string::npos; at = text.find('<', at + 1)) {
        const std::string_view rest = std::string_view(text).substr(at);
        if (std::none_of(std::begin(masked_directories), std::end(masked_directories),
                         [&](std::string_view masked) { return rest.starts_with(masked); })) {
            continue;
        }
        // A word also ends at the next '<', so a second tag is handled by its own pass of the
        // loop. Without a delimiter the search gives npos, which min cuts to the end of the text.
        const std::size_t end = std::min(text.find_first_of(" \t\n\"'<", at + 1), text.size());
        // One character replaces another, so `end` still holds for the suffix check:
        // "<BUILD>\selftest\tool.exe" becomes "<BUILD>/selftest/tool".
        std::replace(text.begin() + static_cast<std::ptrdiff_t>(at),
                     text.begin() + static_cast<std::ptrdiff_t>(end), '\\', '/');
        if (std::string_view(text).substr(at, end - at).ends_with(".exe")) {
            text.erase(end - 4, 4);
        }
    }
    return text;
}

// The baseline that a report is compared with on this platform, without ".approved.txt".
fs::path baseline_stem(const fs::path& dir, std::string_view name) {
    const fs::path common = dir / std::string(name);
    if constexpr (fs::path::preferred_separator == '\\') {
        fs::path windows = common;
        windows += ".windows";
        std::error_code error;
        // The error_code overload does not throw on a failed lookup; that counts as no Windows
        // baseline and the common one is used.
        if (fs::exists(fs::path(windows) += ".approved.txt", error)) {
            return windows;
        }
    }
    return common;
}

}  // namespace

std::string normalise(std::string_view text, std::string_view build_dir) {
    struct Mask {
        TextPattern pattern;
        const char* replacement;
    };
    // The digit counts are exact: "<0.123s>" is masked, while "<10.5s>" stays. Being static, the
    // patterns are built once.
    static const Mask masks[] = {
        {TextPattern(R"(finished in \d+\.\d{2}s)"), "finished in <T>s"},
        {TextPattern(R"( <\d+\.\d{3}s>)"), " <<T>s>"},
        {TextPattern(R"(' \(\d+\) panicked at )"), "' (<ID>) panicked at "},
    };
    // The build directory must be masked first, as baseline_path_forms rewrites only paths that
    // already begin with a tag.
    std::string out = baseline_path_forms(replace_all(std::string(text), build_dir, "<BUILD>"));
    for (const Mask& mask : masks) {
        out = mask.pattern.replace(out, mask.replacement);
    }
    // Comes last because the backslash of "\e" would otherwise become a slash when an escape byte
    // directly follows a masked path.
    return replace_all(std::move(out), "\x1b", "\\e");
}

std::string approvable_runs(std::string_view text, const fs::path& tmpdir) {
    // `tmpdir` is masked before normalise so that the backslashes after <TMP> are already slashes
    // when the next pattern looks for "<TMP>/.tmp".
    std::string masked =
        normalise(replace_all(std::string(text), tmpdir.string(), "<TMP>"), BUILD_DIR);
    masked = TextPattern(R"(<TMP>/\.tmp[A-Za-z0-9]{6})").replace(masked, "<HOME>");
    masked = TextPattern(R"((after|failed,) [0-9]+\.[0-9]{3}s)").replace(masked, "$1 <T>s");
    // The leading feed and two spaces limit this to a time that opens an indented line.
    masked = TextPattern(R"(\n  [0-9]+\.[0-9]{3}s )").replace(masked, "\n  <T>s ");
    // The sandbox's layers in a trace are the system's, not the run's.
    return TextPattern(R"(\n  (namespaces|capabilities|Landlock|seccomp)[^\n]*)")
        .replace(masked, "");
}

testing::AssertionResult matches_approved(const fs::path& dir, std::string_view name,
                                          std::string_view text) {
    const fs::path stem = baseline_stem(dir, name);
    // Appends rather than replacing an extension, which would cut ".windows" off the stem.
    const fs::path approved = fs::path(stem) += ".approved.txt";
    const fs::path unapproved = fs::path(stem) += ".unapproved.txt";
    // Recorded before the comparison, so a failing test names its baseline too.
    testing::Test::RecordProperty("baseline:" + std::string(name), approved.generic_string());
    const std::optional<std::string> baseline = read_file(approved);
    // An absent baseline equals no text, not even an empty one, so a new report fails until
    // approved.
    if (baseline == text) {
        std::error_code ignored;
        fs::remove(unapproved, ignored);
        return testing::AssertionSuccess();
    }
    write_file(unapproved, text);
    std::ostringstream why;
    if (!baseline) {
        why << "no baseline " << approved.string() << "\n";
    } else {
        // If one text ends early, its side reads "(no such line)".
        const std::size_t line = first_differing_line(*baseline, text);
        why << "differs from its baseline from line " << line << ":\n"
            << "  approved:   " << line_at(*baseline, line) << "\n"
            << "  unapproved: " << line_at(text, line) << "\n";
    }
    why << "see: diff -u " << approved.string() << " " << unapproved.string() << "\n"
        << "approve every unapproved text with scripts/approve";
    return testing::AssertionFailure() << why.str();
}

}  // namespace selftest
