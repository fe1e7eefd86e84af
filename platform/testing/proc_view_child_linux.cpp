// Linux, for the tests: makes a view of /proc in namespaces of its own, then tells what the
// process layer does there with a tool that ends alone, a tool that leaves a process in its group,
// and a tool started in a sandbox. One line for each:
//   alone: reaped | zombie
//   leaves: leader reaped|kept, left process ended|runs
//   confined: ran | <the start's error> | no confinement here
// or "skip: REASON" where the view cannot be made.
// Usage: platform_proc_view_child VIEW TEST_CHILD
//   procfs     /proc as it is
//   tmpfs      a tmpfs over /proc
//   foreign    the /proc of the pid namespace that this process makes a new one in
//   hidepid=N  a process file system mounted with that option over /proc, seen by user nobody
#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/confinement.h"
#include "platform/process.h"

namespace {

using namespace std::chrono_literals;

[[noreturn]] void skip(const std::string& reason) {
    std::printf("skip: %s: %s\n", reason.c_str(), std::strerror(errno));
    std::exit(0);
}

void write_file(const char* path, const std::string& text) {
    const int file = ::open(path, O_WRONLY | O_CLOEXEC);
    if (file < 0 || ::write(file, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        skip(std::string("cannot write ") + path);
    }
    ::close(file);
}

// The namespaces `kinds`, in a user namespace of their own where this process is not root.
void enter(int kinds) {
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    if (::unshare(kinds | (uid == 0 ? 0 : CLONE_NEWUSER)) != 0) {
        skip("no namespace can be made here");
    }
    if (uid != 0) {
        write_file("/proc/self/setgroups", "deny");
        write_file("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1");
        write_file("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1");
    }
}

void mount_over_proc(const char* type, const char* options) {
    enter(CLONE_NEWNS);
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount(type, "/proc", type, 0, options) != 0) {
        skip(std::string("cannot mount ") + type + " over /proc");
    }
}

void make_view(std::string_view view) {
    if (view == "tmpfs") {
        mount_over_proc("tmpfs", "size=16k");
    } else if (view == "foreign") {
        enter(CLONE_NEWPID);
        // The first child is the new namespace's first process; /proc stays the old one's.
        const pid_t first = ::fork();
        if (first < 0) {
            skip("cannot start a process in the new pid namespace");
        }
        if (first > 0) {
            int status = 0;
            while (::waitpid(first, &status, 0) < 0 && errno == EINTR) {
            }
            std::exit(WIFEXITED(status) ? WEXITSTATUS(status) : 2);
        }
    } else if (view.starts_with("hidepid=")) {
        if (::getuid() != 0) {
            errno = EPERM;
            skip("only root mounts a process file system that hides processes over this one");
        }
        mount_over_proc("proc", std::string(view).c_str());
        constexpr uid_t nobody = 65534;
        if (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0) {
            skip("cannot become user nobody");
        }
    }
}

// Whether `pid`, this process's child, is still waitable.
bool unreaped(pid_t pid) {
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0;
}

// Whether `pid`, a child of this process since its parent ended, has ended within a second.
bool ended_soon(pid_t pid) {
    for (int look = 0; look < 50; ++look) {
        siginfo_t info{};
        if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG) == 0 &&
            info.si_pid == pid) {
            return true;
        }
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

void alone(const char* test_child) {
    platform::Child tool = platform::Child::spawn(
        platform::Command(test_child).arg("pid").stdout_mode(platform::Stdio::piped));
    const pid_t pid = std::stoi(tool.take_stdout()->read_to_end());
    tool.wait();
    std::printf("alone: %s\n", unreaped(pid) ? "zombie" : "reaped");
}

void leaves(const char* test_child) {
    platform::Child tool = platform::Child::spawn(
        platform::Command(test_child).arg("tree").arg("exit").stdout_mode(platform::Stdio::piped));
    std::string ids;
    char byte = 0;
    platform::PipeEnd out = *tool.take_stdout();
    while (out.read(std::span(&byte, 1)) == 1 && byte != '\n') {
        ids += byte;
    }
    std::size_t after_left = 0;
    const pid_t left = std::stoi(ids, &after_left);
    const pid_t leader = std::stoi(ids.substr(after_left));
    tool.wait();
    const bool leader_reaped = !unreaped(leader);
    const bool left_ended = ended_soon(left);
    std::printf("leaves: leader %s, left process %s\n", leader_reaped ? "reaped" : "kept",
                left_ended ? "ended" : "runs");
    tool.tree()->end();
    ::kill(left, SIGKILL);
    ended_soon(left);
}

void confined(const char* test_child) {
    if (platform::confinement_unavailable()) {
        std::printf("confined: no confinement here\n");
        return;
    }
    platform::Command command(test_child);
    command.arg("exit").arg("0").confine(
        std::make_shared<platform::Sandbox>(std::vector{std::filesystem::temp_directory_path()}));
    try {
        platform::run(command);
        std::printf("confined: ran\n");
    } catch (const std::system_error& error) {
        std::printf("confined: %s\n", error.what());
    }
}

}  // namespace

// The leak check at exit reads /proc/self/maps, which most views of /proc this program makes do
// not show; its leaks are not the process layer's, which the tests of that layer check.
extern "C" const char* __asan_default_options() {
    return "detect_leaks=0";
}

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: platform_proc_view_child VIEW TEST_CHILD\n", stderr);
        return 2;
    }
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    make_view(argv[1]);
    // What a tool leaves behind comes to this process once the tool has ended, to be waited for.
    if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) {
        skip("cannot become a subreaper");
    }
    alone(argv[2]);
    leaves(argv[2]);
    confined(argv[2]);
    return 0;
}
