/*
 * Gives a test its own throwaway directory under the system's temporary directory and runs the
 * built vesk against it as a child process. The directory lives exactly as long as the object. In
 * between, command() assembles arguments and environment, run() executes the result under a time
 * limit, write_perch() plants files without going through the tool, and tree() turns what is on
 * disk into text that can be compared.
 */
#include "vesk/test_home.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <random>
#include <stdexcept>

namespace vesk::test {

namespace fs = std::filesystem;

namespace {

constexpr auto k_run_limit = std::chrono::minutes(1);

void write_text(const fs::path& path, const std::string& text) {
    // Binary mode keeps line endings as given on Windows too.
    std::ofstream file(path, std::ios::binary);
    file << text;
    // Flushing here brings out a failed write that the buffer would otherwise hide until the
    // destructor; a failed open is caught by the same test.
    if (!file.flush()) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

}  // namespace

TestHome::TestHome() {
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path candidate =
            fs::temp_directory_path() / ("vesk_test_" + std::to_string(random()));
        // create_directory returns false when the directory already exists, so one left by another
        // run is not adopted and the loop draws a new number.
        if (fs::create_directory(candidate)) {
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot create a fresh test home");
}

TestHome::~TestHome() {
    // The error_code overload reports failure without throwing file system errors, which would end
    // the test program if they left a destructor.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

platform::Command TestHome::command(const std::vector<std::string>& args,
                                    const Session& session) const {
    platform::Command command(VESK_EXE);
    for (const std::string& arg : args) {
        command.arg(arg);
    }
    command.env("HOME", path_.string())
        .env("USERPROFILE", path_.string())
        .env("KVR_HOME", kvr().string());
    // This tests presence, not content: an empty string still sets the variable.
    if (session) {
        command.env("VESK_SESSION_ID", *session);
    } else {
        command.env_remove("VESK_SESSION_ID");
    }
    return command;
}

platform::Output TestHome::run(const std::vector<std::string>& args,
                               const std::optional<std::string>& input,
                               const Session& session) const {
    platform::Output output = platform::run(command(args, session), input, k_run_limit);
    // A timeout becomes an exception, whereas a non-zero exit code is returned for the test to
    // judge.
    if (output.timed_out) {
        throw std::runtime_error("vesk did not end within a minute");
    }
    return output;
}

void TestHome::write_perch(const std::string& id, const std::string& info_json) const {
    fs::create_directories(perch(id) / "inbox");
    write_text(perch(id) / "ready", "");
    write_text(perch(id) / "info.json", info_json);
}

std::string TestHome::tree() const {
    std::vector<std::string> lines;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(path_)) {
        std::string line = fs::relative(entry.path(), path_).generic_string();
        if (entry.is_regular_file()) {
            // A directory stays a bare path such as ".kvr/veskery/p/inbox"; an empty file reads
            // ".kvr/veskery/p/ready 0".
            line += ' ';
            line += std::to_string(entry.file_size());
        }
        lines.push_back(line);
    }
    // Directory iteration has no specified order, so sorting makes two snapshots comparable.
    std::sort(lines.begin(), lines.end());
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\n";
    }
    return text;
}

std::string record_json(const std::string& id, const std::string& session,
                        const std::string& state) {
    // The arguments are pasted in unescaped, so they must hold no quotes, backslashes or control
    // characters.
    return R"({"vesk_id":")" + id +
           R"(","pid":999999,"mode":"listen","started":"2026-01-01T00:00:00Z","session_id":")" +
           session + R"(","state":")" + state + R"("})";
}

}  // namespace vesk::test
