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
// each occurrence of `build_dir` ("<BUILD>"), the only absolute path a report may hold.
std::string normalise(std::string_view text, std::string_view build_dir);

// Compares `text` whole with `<dir>/<name>.approved.txt`. On a difference writes `text` to
// `<dir>/<name>.unapproved.txt` and fails, naming both files and the command that approves; on
// a match removes a stale unapproved file, so that approving never picks up an old text.
testing::AssertionResult matches_approved(const std::filesystem::path& dir, std::string_view name,
                                          std::string_view text);

}  // namespace selftest
