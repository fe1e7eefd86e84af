// For the tests that run the built vesk: a fresh state home per test, and runs of the tool
// pointed at it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/process.h"

namespace vesk::test {

// The caller's session as the tool sees it: absent, or VESK_SESSION_ID set to a value.
using Session = std::optional<std::string>;

class TestHome {
  public:
    TestHome();
    ~TestHome();
    TestHome(const TestHome&) = delete;
    TestHome& operator=(const TestHome&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path kvr() const { return path_ / ".kvr"; }
    std::filesystem::path perch(const std::string& id) const { return kvr() / "veskery" / id; }

    // The tool with HOME, USERPROFILE and KVR_HOME pointing here, and VESK_SESSION_ID set to
    // `session` or removed: whatever the test runner's own environment holds never leaks in.
    platform::Command command(const std::vector<std::string>& args,
                              const Session& session = std::nullopt) const;
    // Runs the tool to completion (one minute at most) with `input` on standard input.
    platform::Output run(const std::vector<std::string>& args,
                         const std::optional<std::string>& input = std::nullopt,
                         const Session& session = std::nullopt) const;

    // A perch written by hand, as another program would register it.
    void write_perch(const std::string& id, const std::string& info_json) const;

    // Every path below the home with the size of each file, one per line, sorted.
    std::string tree() const;

  private:
    std::filesystem::path path_;
};

// A perch record in the compact form, with the given identity and state.
std::string record_json(const std::string& id, const std::string& session,
                        const std::string& state);

}  // namespace vesk::test
