// Approval of whole reports: a run's text, with what varies between runs masked, against a
// baseline file kept in the repository.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace selftest {

// Masks what differs from run to run and nothing else: the run's duration ("finished in <T>s"),
// per-test times (" <<T>s>"), thread ids in failure reports ("(<ID>) panicked"), the escape byte
// (written as the two characters "\e" so that colour sequences stay readable in a diff), and
// each occurrence of `build_dir` ("<BUILD>"), the only absolute path a report may hold. The
// native forms of a Windows report are mapped back to those of the baselines: the source path of
// failure locations (tests\native_vesk.cpp) and, in a path under a masked directory (<BUILD>,
// and <HOME> or <TMP> where a caller masked those first), the backslashes and the ".exe" suffix.
std::string normalise(std::string_view text, std::string_view build_dir);

// `normalise` for a text that shows tool runs (a trace, the notes after a report): also each
// occurrence of `tmpdir` ("<TMP>"), the homes' random names beneath it ("<HOME>") and every
// duration of a run ("after <T>s", "failed, <T>s", a slow run's "  <T>s "); a trace's lines
// naming the sandbox's layers, which depend on the system, are left out.
std::string approvable_runs(std::string_view text, const std::filesystem::path& tmpdir);

// Compares `text` whole with `<dir>/<name>.approved.txt`; on Windows with
// `<dir>/<name>.windows.approved.txt` instead where there is one, for a report that differs there
// in more than its native path forms. On a difference writes `text` beside that baseline as
// `<name>[.windows].unapproved.txt` and fails, naming both files and the command that approves; on
// a match removes a stale unapproved file, so that approving never picks up an old text. Records
// the baseline file it compared with as the test property "baseline:<name>", so that a lane can
// tell from a test's XML report which baselines it rendered.
testing::AssertionResult matches_approved(const std::filesystem::path& dir, std::string_view name,
                                          std::string_view text);

}  // namespace selftest
