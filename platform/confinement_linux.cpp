// Linux: children's writes confined by a Landlock ruleset, taken on a thread that then starts
// the child and ends.
#include <fcntl.h>
#include <linux/landlock.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <exception>
#include <thread>
#include <utility>

#include "platform/confinement.h"
#include "platform/os_error.h"

namespace platform {
namespace {

// Rights newer than the oldest headers this builds with; each is handled only where the
// kernel's ABI knows it, since a ruleset that names an unknown right is refused.
constexpr std::uint64_t k_access_truncate = 1ULL << 14;   // ABI 3
constexpr std::uint64_t k_access_ioctl_dev = 1ULL << 15;  // ABI 5

// Making, filling and removing files and directories: everything that changes the file system
// beneath a directory.
constexpr std::uint64_t k_change_tree_rights =
    LANDLOCK_ACCESS_FS_MAKE_REG | LANDLOCK_ACCESS_FS_MAKE_DIR | LANDLOCK_ACCESS_FS_MAKE_SYM |
    LANDLOCK_ACCESS_FS_MAKE_SOCK | LANDLOCK_ACCESS_FS_MAKE_FIFO | LANDLOCK_ACCESS_FS_MAKE_BLOCK |
    LANDLOCK_ACCESS_FS_MAKE_CHAR | LANDLOCK_ACCESS_FS_REMOVE_FILE | LANDLOCK_ACCESS_FS_REMOVE_DIR;

// Writing into a file that exists. Device ioctls count among them: they change a device's state
// (TIOCSTI even types into a terminal), so they are allowed where writing to devices is.
constexpr std::uint64_t k_write_rights =
    LANDLOCK_ACCESS_FS_WRITE_FILE | k_access_truncate | k_access_ioctl_dev;

constexpr const char* k_devices = "/dev";

int landlock_abi() {
    return static_cast<int>(
        ::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION));
}

// Every write right that the kernel's ABI knows; reading and executing stay unhandled, so they
// stay allowed everywhere.
std::uint64_t handled_rights(int abi) {
    std::uint64_t rights = k_change_tree_rights | LANDLOCK_ACCESS_FS_WRITE_FILE;
    if (abi >= 2) {
        rights |= LANDLOCK_ACCESS_FS_REFER;
    }
    if (abi >= 3) {
        rights |= k_access_truncate;
    }
    if (abi >= 5) {
        rights |= k_access_ioctl_dev;
    }
    return rights;
}

class OwnedFd {
  public:
    explicit OwnedFd(int fd) : fd_(fd) {}
    OwnedFd(OwnedFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    OwnedFd& operator=(OwnedFd&&) = delete;
    OwnedFd(const OwnedFd&) = delete;
    OwnedFd& operator=(const OwnedFd&) = delete;
    // Nothing buffered to lose: a close error leaves nothing to report.
    ~OwnedFd() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    int get() const { return fd_; }

  private:
    int fd_;
};

std::system_error error_about(const std::filesystem::path& path, int code) {
    return std::system_error(code, os_category(), "confining writes to " + path.string());
}

// Allows `rights` (as far as the ruleset handles them) beneath `directory`.
void allow_beneath(const OwnedFd& ruleset, const std::filesystem::path& directory,
                   std::uint64_t rights, std::uint64_t handled) {
    const int fd = ::open(directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        throw error_about(directory, errno);
    }
    const OwnedFd beneath(fd);
    landlock_path_beneath_attr rule{};
    rule.allowed_access = rights & handled;
    rule.parent_fd = beneath.get();
    if (::syscall(SYS_landlock_add_rule, ruleset.get(), LANDLOCK_RULE_PATH_BENEATH, &rule, 0) !=
        0) {
        throw error_about(directory, errno);
    }
}

// Creating the ruleset restricts nobody: only restricting a thread with it does.
OwnedFd make_ruleset(std::span<const std::filesystem::path> writable) {
    const int abi = landlock_abi();
    if (abi < 0) {
        throw os_error(errno);
    }
    const std::uint64_t handled = handled_rights(abi);
    landlock_ruleset_attr attributes{};
    attributes.handled_access_fs = handled;
    const int fd =
        static_cast<int>(::syscall(SYS_landlock_create_ruleset, &attributes, sizeof attributes, 0));
    if (fd < 0) {
        throw os_error(errno);
    }
    OwnedFd ruleset(fd);
    for (const std::filesystem::path& directory : writable) {
        allow_beneath(ruleset, directory, handled, handled);
    }
    allow_beneath(ruleset, k_devices, k_write_rights, handled);
    return ruleset;
}

// Both bind the calling thread alone, and what it starts afterwards. No new privileges is what
// lets an unprivileged process restrict itself; a set-user-id program the tool runs keeps its
// owner's rights no more.
void restrict_this_thread(const OwnedFd& ruleset) {
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
        throw os_error(errno);
    }
    if (::syscall(SYS_landlock_restrict_self, ruleset.get(), 0) != 0) {
        throw os_error(errno);
    }
}

}  // namespace

const std::optional<std::string>& confinement_unavailable() {
    static const std::optional<std::string> reason = []() -> std::optional<std::string> {
        if (landlock_abi() >= 1) {
            return std::nullopt;
        }
        // ENOSYS: built without Landlock; EOPNOTSUPP: built with it, but not enabled at boot.
        if (errno == ENOSYS || errno == EOPNOTSUPP) {
            return "kernel without Landlock";
        }
        return "Landlock refused: " + describe(os_error(errno));
    }();
    return reason;
}

void start_confined(std::span<const std::filesystem::path> writable,
                    const std::function<void()>& start) {
    const OwnedFd ruleset = make_ruleset(writable);
    std::exception_ptr failure;
    std::thread starter([&] {
        try {
            restrict_this_thread(ruleset);
            start();
        } catch (...) {
            failure = std::current_exception();
        }
    });
    starter.join();
    if (failure) {
        std::rethrow_exception(failure);
    }
}

}  // namespace platform
