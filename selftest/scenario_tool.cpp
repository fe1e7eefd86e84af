// A stand-in vesk for the suite's self-tests. By default it does what every case of the suite
// expects, keeping its state under KVR_HOME; the environment variable SCENARIO makes it
// misbehave in one chosen way. Every run first checks the isolated home that the suite made.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/filesystem.h"
#include "platform/process.h"
#include "platform/standard_streams.h"
#include "selftest/scenario_crash.h"
#include "selftest/scenario_escape.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int k_bad_home = 97;
// The scenario of a process that only holds the standard output and error it was given.
constexpr std::string_view k_holder = "hold_output";
constexpr auto k_hold_time = 20s;
// The scenario of the process that `setup` starts for its perch under SCENARIO=perch_process.
constexpr std::string_view k_perch_process = "perch_process_running";
// A receiver whose home is gone has no case waiting for it any more; the cap is for the rest.
constexpr auto k_poll_cap = 120s;

std::string env_or_empty(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

const std::string& scenario() {
    static const std::string name = env_or_empty("SCENARIO");
    return name;
}

bool is(std::string_view name) {
    return scenario() == name;
}

// This program as it was started, which is how the suite names the tool.
std::string& program_path() {
    static std::string path;
    return path;
}

std::string read_file(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void write_file(const fs::path& path, std::string_view bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Standard input, read once: recording a run reads it before the command does.
const std::string& read_stdin() {
    static const std::string bytes(std::istreambuf_iterator<char>(std::cin),
                                   std::istreambuf_iterator<char>{});
    return bytes;
}

// What setup_home must have made, checked on every run: a reason, or nothing when all is well.
std::optional<std::string> home_problem(const std::string& program) {
    const std::string home = env_or_empty("HOME");
    if (home.empty()) {
        return "HOME is not set";
    }
    if (env_or_empty("USERPROFILE") != home) {
        return "USERPROFILE differs from HOME";
    }
    if (env_or_empty("KVR_HOME") != (fs::path(home) / ".kvr").string()) {
        return "KVR_HOME is not HOME/.kvr";
    }
    const fs::path path(home);
    if (!path.is_absolute()) {
        return "home is not absolute";
    }
    const std::string name = path.filename().string();
    const auto alphanumeric = [](unsigned char c) { return std::isalnum(c) != 0; };
    if (name.size() != 10 || !name.starts_with(".tmp") ||
        !std::all_of(name.begin() + 4, name.end(), alphanumeric)) {
        return "unexpected home name " + path.filename().string();
    }
    // The temporary directory may come with a trailing separator (always on Windows), and a
    // path ending in one names no file that equivalent() could compare.
    fs::path temporary = fs::temp_directory_path();
    if (!temporary.has_filename()) {
        temporary = temporary.parent_path();
    }
    std::error_code error;
    if (!fs::equivalent(path.parent_path(), temporary, error)) {
        return "home is not in the temporary directory";
    }
    if (!platform::is_private_directory(path)) {
        return "home is not private to its owner";
    }
    for (const auto& entry : fs::directory_iterator(path)) {
        const std::string entry_name = entry.path().filename().string();
        // A cache is what a real tool may keep in its home besides its own state.
        if (entry_name != ".claude" && entry_name != ".kvr" && entry_name != ".cache") {
            return "unexpected entry " + entry_name;
        }
    }
    std::set<std::string> claude;
    for (const auto& entry : fs::directory_iterator(path / ".claude")) {
        claude.insert(entry.path().filename().string());
    }
    if (claude != std::set<std::string>{"LIVE_AGENT_IDS.json", "settings.json"}) {
        return "unexpected entries in .claude";
    }
    std::string tool = program;
    std::replace(tool.begin(), tool.end(), '\\', '/');
    const std::string settings =
        R"({"env":{"VESK":")" + tool + R"(","LIVE":")" + tool + R"( live"},"hooks":{}})";
    if (read_file(path / ".claude/settings.json") != settings) {
        return "settings.json is not " + settings;
    }
    if (read_file(path / ".claude/LIVE_AGENT_IDS.json") != R"({"ids":[],"last_used":""})") {
        return "LIVE_AGENT_IDS.json is wrong";
    }
    return std::nullopt;
}

// SCENARIO=record_env: one line per run in the file that SCENARIO_LOG names, with the session id
// the run saw, its arguments and its standard input. A receiver shares the suite's standard
// input, which it must not consume.
void record_run(const std::vector<std::string>& args) {
    const char* session = std::getenv("VESK_SESSION_ID");
    std::string line = "VESK_SESSION_ID=";
    line += session == nullptr ? "(unset)" : session;
    for (const std::string& arg : args) {
        line += ' ';
        line += arg;
    }
    if (args.empty() || args[0] != "poll") {
        line += " < \"";
        for (const char byte : read_stdin()) {
            line += byte == '\n' ? std::string("\\n") : std::string(1, byte);
        }
        line += '"';
    }
    line += '\n';
    std::ofstream log(env_or_empty("SCENARIO_LOG"), std::ios::binary | std::ios::app);
    log << line << std::flush;
}

fs::path veskery() {
    return fs::path(env_or_empty("KVR_HOME")) / "veskery";
}

// The registered perches, sorted; none when the store does not exist yet.
std::vector<std::string> perch_ids() {
    std::vector<std::string> ids;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(veskery(), error)) {
        ids.push_back(entry.path().filename().string());
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

void register_perch(const std::string& id) {
    const fs::path perch = veskery() / id;
    fs::create_directories(perch / "inbox");
    if (is("setup_ready_link_loop")) {
        fs::create_symlink("ready", perch / "ready");
    } else if (!is("setup_no_ready_file")) {
        write_file(perch / "ready", "");
    }
}

// Written under a hidden name and renamed, so a polling reader never sees half a message.
void store_message(const std::string& recipient, const std::string& sender, std::string_view body,
                   bool deferred) {
    const fs::path inbox = veskery() / recipient / "inbox";
    fs::create_directories(inbox);
    const auto stamp = std::chrono::system_clock::now().time_since_epoch().count();
    std::ostringstream name;
    name.width(20);
    name.fill('0');
    name << stamp;
    const fs::path hidden = inbox / ("." + name.str());
    write_file(hidden, (deferred ? "deferred\n" : "normal\n") + sender + "\n" + std::string(body));
    fs::rename(hidden, inbox / (name.str() + ".msg"));
}

struct Message {
    fs::path path;
    bool deferred;
    std::string sender;
    std::string body;
};

std::vector<Message> pending(const std::string& id) {
    std::vector<fs::path> paths;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(veskery() / id / "inbox", error)) {
        if (!entry.path().filename().string().starts_with(".")) {
            paths.push_back(entry.path());
        }
    }
    std::sort(paths.begin(), paths.end());
    std::vector<Message> messages;
    for (const fs::path& path : paths) {
        std::istringstream content(read_file(path));
        std::string kind;
        std::string sender;
        std::getline(content, kind);
        std::getline(content, sender);
        messages.push_back(Message{path, kind == "deferred", sender,
                                   std::string(std::istreambuf_iterator<char>(content), {})});
    }
    return messages;
}

void hand_out(const Message& message) {
    if (!is("spool_reply_to_only")) {
        std::cout << message.body;
        if (!message.body.ends_with('\n')) {
            std::cout << '\n';
        }
    }
    std::cout << "__REPLY_TO__:" << message.sender << '\n' << std::flush;
    fs::remove(message.path);
}

int resolution_error(bool with_hint) {
    std::cerr << "Could not determine your perch (VESK_SESSION_ID is not set)";
    if (with_hint) {
        std::cerr << "; name the sender: vesk send <to> <from>";
    }
    std::cerr << '\n';
    return is("resolution_exit_0") ? 0 : 1;
}

// Starts this program again as a process that holds this run's standard output and error for
// k_hold_time, as the leader of a process tree of its own, so that ending this run's tree leaves
// it running, as a daemon that the tool started would be. It is released, never awaited.
void start_output_holder() {
    platform::Command holder(program_path());
    holder.env("SCENARIO", std::string(k_holder)).stdin_mode(platform::Stdio::null);
    platform::Child::spawn(holder);
}

// SCENARIO=perch_process: `setup` starts a process for the perch, as a tool that keeps a perch
// alive in the background would, and waits until it has written its id into the perch; `deliver`
// and `stop` end it with a signal. A signal refused fails the run. The process ends by itself
// once its home is gone.
fs::path perch_process_file(const std::string& id) {
    return veskery() / id / "process";
}

void start_perch_process(const std::string& id) {
    platform::Command perch(program_path());
    perch.env("SCENARIO", std::string(k_perch_process))
        .env("SCENARIO_PATH", perch_process_file(id).string())
        .stdin_mode(platform::Stdio::null)
        .stdout_mode(platform::Stdio::null)
        .stderr_mode(platform::Stdio::null);
    platform::Child::spawn(perch);
    const auto give_up = std::chrono::steady_clock::now() + k_poll_cap;
    while (!fs::exists(perch_process_file(id)) && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(20ms);
    }
}

int run_perch_process() {
    const fs::path file(env_or_empty("SCENARIO_PATH"));
    write_file(fs::path(file).concat(".new"), std::to_string(selftest::process_id()));
    fs::rename(fs::path(file).concat(".new"), file);
    const fs::path home(env_or_empty("HOME"));
    const auto give_up = std::chrono::steady_clock::now() + k_poll_cap;
    std::error_code error;
    while (fs::exists(home, error) && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(50ms);
    }
    return 0;
}

std::optional<std::string> end_perch_process(const std::string& id) {
    const std::string pid = read_file(perch_process_file(id));
    if (pid.empty()) {
        return std::nullopt;
    }
    fs::remove(perch_process_file(id));
    return selftest::signal_process(std::stol(pid), "the perch process of " + id);
}

// SCENARIO=tcp_delivery: a receiver takes its messages over TCP on the loopback and says on which
// port in its perch, where a delivery looks for it: a delivery to a perch whose receiver listens
// goes to it only over the network, and fails when it cannot reach it.
fs::path tcp_port_file(const std::string& id) {
    return veskery() / id / "tcp-port";
}

// The port file of a listening receiver, removed when the receiver ends.
class TcpReceiver {
  public:
    explicit TcpReceiver(const std::string& id) : port_file_(tcp_port_file(id)) {
        const selftest::LoopbackServer server =
            selftest::serve_on_loopback([id](const std::string& bytes) {
                const std::size_t end_of_sender = bytes.find('\n');
                if (end_of_sender != std::string::npos) {
                    store_message(id, bytes.substr(0, end_of_sender),
                                  std::string_view(bytes).substr(end_of_sender + 1), false);
                }
            });
        if (server.problem) {
            throw std::runtime_error(*server.problem);
        }
        write_file(port_file_, std::to_string(server.port));
    }
    TcpReceiver(const TcpReceiver&) = delete;
    TcpReceiver& operator=(const TcpReceiver&) = delete;
    ~TcpReceiver() {
        std::error_code ignored;
        fs::remove(port_file_, ignored);
    }

  private:
    fs::path port_file_;
};

int poll(const std::vector<std::string>& operands, bool setup) {
    const std::string& id = operands.at(0);
    if (setup) {
        register_perch(id);
    }
    std::optional<TcpReceiver> tcp_receiver;
    if (is("tcp_delivery") && fs::exists(veskery() / id)) {
        tcp_receiver.emplace(id);
    }
    // Ends once the deferred message is there, so that the end falls in the quiet window after
    // it however long this receiver took to start.
    if (is("poll_exits_early")) {
        std::cout << "waiting for " << id << '\n' << std::flush;
        const auto give_up = std::chrono::steady_clock::now() + k_poll_cap;
        while (pending(id).empty() && std::chrono::steady_clock::now() < give_up) {
            std::this_thread::sleep_for(20ms);
        }
        return 3;
    }
    std::set<fs::path> echoed;
    const auto give_up = std::chrono::steady_clock::now() + k_poll_cap;
    while (std::chrono::steady_clock::now() < give_up && fs::exists(veskery() / id)) {
        const std::vector<Message> messages = pending(id);
        if (is("deferred_echoed")) {
            for (const Message& message : messages) {
                if (message.deferred && echoed.insert(message.path).second) {
                    std::cout << message.body << std::flush;
                }
            }
        }
        const bool woken = std::any_of(messages.begin(), messages.end(), [](const Message& m) {
            return !m.deferred || is("deferred_wakes");
        });
        if (woken && !is("poll_never_wakes")) {
            if (is("wake_leaving_holder")) {
                start_output_holder();
            }
            if (is("wake_crlf_invalid")) {
                std::cout << "REAL_MESSAGE\r\n\xff\nDEFERRED_NOTICE\n" << std::flush;
                return 0;
            }
            for (const Message& message : messages) {
                if (!message.deferred || !is("wake_normal_only")) {
                    hand_out(message);
                }
            }
            return is("poll_exit_2") ? 2 : 0;
        }
        std::this_thread::sleep_for(20ms);
    }
    return 4;
}

int live(const std::vector<std::string>& operands) {
    const std::string sub = operands.empty() ? std::string() : operands[0];
    if (sub == "commune") {
        read_stdin();
        if (is("commune_lower_usage")) {
            std::cerr << "usage: vesk live commune <id>\n";
            return 2;
        }
        std::cerr << "COMMUNED\n";
        return 0;
    }
    if (sub == "psyche-download" || sub == "signoff") {
        return resolution_error(false);
    }
    std::cerr << "Usage: vesk live <commune|psyche-download|signoff>\n";
    return 2;
}

// SCENARIO=stop_creates_outside or stop_removes_outside: `stop` first creates (or removes) the
// file that SCENARIO_PATH names, outside its home, as a tool that finds its home some other way
// would; an error stops it with the system's reason, as such a tool would stop.
std::optional<std::string> touch_outside() {
    const fs::path path(env_or_empty("SCENARIO_PATH"));
    if (is("stop_removes_outside")) {
        std::error_code error;
        fs::remove(path, error);
        if (error) {
            return "cannot remove " + path.string() + ": " + error.message();
        }
        return std::nullopt;
    }
    std::FILE* file = platform::open_file_for_writing(path);
    if (file == nullptr) {
        return "cannot create " + path.string() + ": " + std::generic_category().message(errno);
    }
    std::fclose(file);
    return std::nullopt;
}

int run(const std::string& command, const std::vector<std::string>& operands,
        const std::set<std::string>& flags) {
    if (command == "list") {
        if (is("list_stdout_newline") || is("list_fails_rest_hang")) {
            std::cout << '\n';
        }
        if (is("stderr_invalid_utf8")) {
            std::cerr << "No vesk\xffs.\n";
            return 0;
        }
        const std::vector<std::string> perches = perch_ids();
        for (const std::string& id : perches) {
            std::cout << id << '\n';
        }
        if (perches.empty()) {
            std::cerr << "No vesks.\n";
        }
        return 0;
    }
    if (command == "setup") {
        register_perch(operands.at(0));
        if (is("perch_process")) {
            start_perch_process(operands.at(0));
        }
        std::cerr << "READY:" << operands.at(0) << '\n';
        return is("setup_exit_1") ? 1 : 0;
    }
    if (command == "stop") {
        std::optional<std::string> problem;
        if (is("stop_creates_outside") || is("stop_removes_outside")) {
            problem = touch_outside();
        } else if (selftest::is_escape(scenario())) {
            problem = selftest::attempt_escape(scenario());
        } else if (is("perch_process") && !operands.empty()) {
            problem = end_perch_process(operands[0]);
        }
        if (problem) {
            std::cerr << "scenario_tool: " << *problem << '\n';
            return 1;
        }
        if (flags.contains("--all")) {
            fs::remove_all(veskery());
            std::cerr << "STOPPED:all\n";
            return 0;
        }
        fs::remove_all(veskery() / operands.at(0));
        std::cerr << "STOPPED:" << operands.at(0) << '\n';
        return 0;
    }
    if (command == "cleanup-session") {
        return 0;
    }
    if (command == "session-resume") {
        for (const std::string& id : perch_ids()) {
            const std::string info = read_file(veskery() / id / "info.json");
            if (is("resume_lists_worker") ||
                info.find(R"("state":"working")") == std::string::npos) {
                std::cout << id << '\n';
            }
        }
        return 0;
    }
    if (command == "deliver" || command == "send" || command == "reply") {
        const std::string body = read_stdin();
        if (operands.size() < 2) {
            return resolution_error(command == "deliver" && !is("deliver_no_hint"));
        }
        const std::string& recipient = operands[0];
        if (command == "deliver" && is("perch_process")) {
            if (const std::optional<std::string> problem = end_perch_process(recipient)) {
                std::cerr << "scenario_tool: " << *problem << '\n';
                return 1;
            }
        }
        if (command == "reply") {
            if (fs::exists(veskery() / recipient)) {
                store_message(recipient, operands[1], body, false);
            }
            std::cerr << "REPLIED:" << recipient << '\n';
            return 0;
        }
        if (!fs::exists(veskery() / recipient)) {
            std::cerr << "NO_PERCH:" << recipient << '\n';
            return 1;
        }
        if (command == "deliver" && is("tcp_delivery") && fs::exists(tcp_port_file(recipient))) {
            if (const std::optional<std::string> problem = selftest::send_on_loopback(
                    std::stoi(read_file(tcp_port_file(recipient))), operands[1] + "\n" + body)) {
                std::cerr << "scenario_tool: " << *problem << '\n';
                return 1;
            }
            std::cerr << "SENT:" << recipient << '\n';
            return 0;
        }
        store_message(recipient, operands[1], body, flags.contains("--deferred"));
        if (command == "deliver") {
            std::cerr << "SENT:" << recipient << '\n';
        }
        return 0;
    }
    if (command == "poll") {
        return poll(operands, flags.contains("--setup"));
    }
    if (command == "reboot") {
        return resolution_error(false);
    }
    if (command == "live") {
        return live(operands);
    }
    std::cerr << "Usage: vesk <command> [args...]\n";
    return 2;
}

// A run that hangs, with `with_children` after starting two children that live on in its process
// group and hold its output pipes. A receiver hangs only while its home is there: like a real
// one, it ends once its store can no longer be read, which is how a receiver that a failing case
// released ends, and it takes along what it started (the suite makes each run the leader of a
// group of its own). Any other run hangs until the cap, and so does the receiver of
// SCENARIO=receiver_outlives_case.
int hang(const std::vector<std::string>& args, bool with_children) {
    if (with_children && std::system("sleep 1000 & sleep 1000 &") != 0) {
        return 71;
    }
    const bool receiver = !args.empty() && args[0] == "poll" && !is("receiver_outlives_case");
    const fs::path home(env_or_empty("HOME"));
    const auto give_up = std::chrono::steady_clock::now() + k_poll_cap;
    while (std::chrono::steady_clock::now() < give_up) {
        std::error_code error;
        if (receiver && !fs::exists(home, error)) {
            if (with_children && std::system("kill -TERM 0") != 0) {
                return 71;
            }
            return 4;
        }
        std::this_thread::sleep_for(20ms);
    }
    return 0;
}

constexpr int k_filling_files = 20000;

// True when a home beside `home` in the temporary directory has been filled.
bool filled_home_beside(const fs::path& home) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(home.parent_path(), error)) {
        if (fs::exists(entry.path() / ".kvr/filled", error)) {
            return true;
        }
    }
    return false;
}

// SCENARIO=setup_fills_home: `setup` fills its home with many files, marks it filled and hangs;
// `list` waits until another home has been filled, then fails its case with a stray line feed;
// every other run hangs. A run that ends early then has a home to remove that takes its time.
int fill_home_or_wait(const std::vector<std::string>& args) {
    const fs::path home(env_or_empty("HOME"));
    if (args.at(0) == "setup") {
        const fs::path fill = home / ".kvr/fill";
        fs::create_directories(fill);
        for (int file = 0; file < k_filling_files; ++file) {
            write_file(fill / std::to_string(file), "");
        }
        write_file(home / ".kvr/filled", "");
    }
    if (args.at(0) == "list") {
        const auto give_up = std::chrono::steady_clock::now() + k_poll_cap;
        while (!filled_home_beside(home) && std::chrono::steady_clock::now() < give_up) {
            std::this_thread::sleep_for(20ms);
        }
        std::cout << '\n';
        return 0;
    }
    return hang(args, false);
}

// Runs the command that the first word names, the words after it split into flags (those
// starting with "--") and operands.
int carry_out(const std::vector<std::string>& args) {
    if (args.empty()) {
        std::cerr << "Usage: vesk <command> [args...]\n";
        return 2;
    }
    std::vector<std::string> operands;
    std::set<std::string> flags;
    for (auto arg = args.begin() + 1; arg != args.end(); ++arg) {
        if (arg->starts_with("--")) {
            flags.insert(*arg);
        } else {
            operands.push_back(*arg);
        }
    }
    return run(args[0], operands, flags);
}

std::string joined(const std::vector<std::string>& args) {
    std::string text;
    for (const std::string& arg : args) {
        text += text.empty() ? "" : " ";
        text += arg;
    }
    return text;
}

// Points a stream at a buffer of its own for as long as it lives.
class Redirect {
  public:
    Redirect(std::ostream& stream, std::ostringstream& buffer)
        : stream_(stream), original_(stream.rdbuf(buffer.rdbuf())) {}
    Redirect(const Redirect&) = delete;
    Redirect& operator=(const Redirect&) = delete;
    ~Redirect() { stream_.rdbuf(original_); }

  private:
    std::ostream& stream_;
    std::streambuf* original_;
};

// SCENARIO=rewrite_run: the run whose arguments, joined by spaces, read as SCENARIO_RUN is carried
// out as usual, then gives SCENARIO_STDOUT, SCENARIO_STDERR and SCENARIO_EXIT in place of its own
// standard output, standard error and exit code, each where it is set. One check of a case fails
// this way while the runs before it did their part. SCENARIO_SLEEP_MS makes the run take that
// much longer first; SCENARIO_CRASH, when set, makes it crash after writing its outputs.
int rewritten_run(const std::vector<std::string>& args) {
    if (const char* pause = std::getenv("SCENARIO_SLEEP_MS")) {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(pause)));
    }
    std::ostringstream out;
    std::ostringstream err;
    int exit_code = 0;
    {
        const Redirect out_redirect(std::cout, out);
        const Redirect err_redirect(std::cerr, err);
        exit_code = carry_out(args);
    }
    const char* stdout_text = std::getenv("SCENARIO_STDOUT");
    const char* stderr_text = std::getenv("SCENARIO_STDERR");
    const char* exit_text = std::getenv("SCENARIO_EXIT");
    std::cout << (stdout_text == nullptr ? out.str() : stdout_text) << std::flush;
    std::cerr << (stderr_text == nullptr ? err.str() : stderr_text) << std::flush;
    if (std::getenv("SCENARIO_CRASH") != nullptr) {
        selftest::crash();
    }
    return exit_text == nullptr ? exit_code : std::stoi(exit_text);
}

// SCENARIO=command_first: every run first runs the shell command SCENARIO_COMMAND, as a tool
// built on a runtime does its runtime's work, with no input and its output on standard error; a
// command that fails fails the run.
bool run_command_first() {
    const std::string command = "(" + env_or_empty("SCENARIO_COMMAND") + ") </dev/null 1>&2";
    if (std::system(command.c_str()) != 0) {
        std::cerr << "scenario_tool: SCENARIO_COMMAND failed\n";
        return false;
    }
    return true;
}

int act(const std::vector<std::string>& args) {
    // Every run takes a quarter of a second longer, so that a run of the whole catalogue lasts
    // well past the moments at which a test interrupts it, however fast the machine.
    if (is("slow")) {
        std::this_thread::sleep_for(250ms);
    }
    if (is("record_env")) {
        record_run(args);
    }
    // A tool with a race that it loses now and then: about one setup in three fails.
    if (is("setup_fails_now_and_then") && !args.empty() && args[0] == "setup" &&
        std::random_device{}() % 3 == 0) {
        std::cerr << "setup lost a race\n";
        return 1;
    }
    if (is("command_first") && !run_command_first()) {
        return 1;
    }
    if (is("hang")) {
        return hang(args, false);
    }
    if (is("setup_fills_home")) {
        return fill_home_or_wait(args);
    }
    // A receiver that reads the standard input it shares with the suite.
    if (is("poll_reads_stdin") && args.at(0) == "poll") {
        read_stdin();
    }
    if (is("hang_with_children") || (is("list_fails_rest_hang") && args.at(0) != "list")) {
        return hang(args, true);
    }
    // A receiver that hangs for as long as it likes and a delivery that fails at once, so that
    // the case fails with its receiver running; a listing hangs, to keep a run going.
    if (is("receiver_outlives_case") && !args.empty()) {
        if (args[0] == "deliver") {
            std::cerr << "deliver refused\n";
            return 1;
        }
        if (args[0] == "poll" || args[0] == "list") {
            return hang(args, args[0] == "poll");
        }
    }
    // A receiver that leaves a quiet child in its group and ends 0.8 s later, after its case has
    // failed and released it; a setup that leaves one too and goes on; a listing that hangs, to
    // keep a run going.
    if (is("tools_leave_children") && !args.empty()) {
        if (args[0] == "poll" || args[0] == "setup") {
            const std::string child = args[0] == "poll" ? "sleep 3131" : "sleep 3132";
            if (std::system((child + " </dev/null >/dev/null 2>&1 &").c_str()) != 0) {
                return 71;
            }
        }
        if (args[0] == "poll") {
            std::this_thread::sleep_for(800ms);
            return 0;
        }
        if (args[0] == "deliver") {
            std::cerr << "deliver refused\n";
            return 1;
        }
        if (args[0] == "list") {
            return hang(args, false);
        }
    }
    // SCENARIO=daemon_in_setup: `setup` detaches two daemons, as a textbook daemonizing tool does
    // (a double fork, then setsid in the grandchild): one that lingers and one that ends at once;
    // a listing then fails after a second (SCENARIO_THEN=fail) or hangs (SCENARIO_THEN=hang).
    if (is("daemon_in_setup") && !args.empty()) {
        if (args[0] == "setup" && std::system("(setsid sleep 3135 </dev/null >/dev/null 2>&1 &); "
                                              "(setsid true </dev/null >/dev/null 2>&1 &)") != 0) {
            return 71;
        }
        if (args[0] == "list" && env_or_empty("SCENARIO_THEN") == "fail") {
            std::this_thread::sleep_for(1s);
            std::cerr << "list refused\n";
            return 1;
        }
        if (args[0] == "list" && env_or_empty("SCENARIO_THEN") == "hang") {
            return hang(args, false);
        }
    }
    // A setup that leaves a directory in its home that its user cannot empty, and goes on.
    if (is("setup_leaves_read_only_directory") && !args.empty() && args[0] == "setup") {
        const fs::path locked = fs::path(env_or_empty("KVR_HOME")) / "locked";
        fs::create_directories(locked / "inside");
        fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
    }
    if (is("exit_leaving_holder")) {
        start_output_holder();
        return 0;
    }
    if (is("all_fail")) {
        const fs::path junk = fs::path(env_or_empty("KVR_HOME")) / "junk/deep";
        fs::create_directories(junk);
        write_file(junk / "left.txt", "left behind by the tool\n");
        std::cerr << "nope\n";
        return 42;
    }
    if (is("rewrite_run") && joined(args) == env_or_empty("SCENARIO_RUN")) {
        return rewritten_run(args);
    }
    return carry_out(args);
}

}  // namespace

// A test run starts this stand-in many times over, and a leak check at each exit costs more
// than the rest of its run; its leaks are not those of the suite or of vesk, which keep theirs.
extern "C" const char* __asan_default_options() {
    return "detect_leaks=0";
}

int main(int argc, char* argv[]) {
    std::ios::sync_with_stdio(false);
    const std::vector<std::string> args(argv + 1, argv + argc);
    try {
        platform::use_binary_standard_streams();
        program_path() = argv[0];
        // A holder may outlive the case whose home it would check.
        if (is(k_holder)) {
            std::this_thread::sleep_for(k_hold_time);
            return 0;
        }
        if (is(k_perch_process)) {
            return run_perch_process();
        }
        if (const std::optional<std::string> problem = home_problem(argv[0])) {
            std::cerr << "scenario_tool: bad home: " << *problem << '\n';
            return k_bad_home;
        }
        return act(args);
    } catch (const std::exception& error) {
        std::cerr << "scenario_tool: " << error.what() << '\n';
        return 70;
    }
}
