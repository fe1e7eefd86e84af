// POSIX: the suite that a self-test starts takes the interrupt signals even when the test itself
// was started with them ignored (from a background job of a shell without job control, which
// ignores SIGINT, or under nohup, which ignores SIGHUP); only a test that asks for a signal
// ignored has it so.
#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "selftest/started_suite_posix.h"
#include "selftest/suite_run.h"

namespace selftest {
namespace {

// Ignores `signal` in this process for its lifetime, as the shell that started the tests may
// have.
class IgnoredHere {
  public:
    explicit IgnoredHere(int signal) : signal_(signal) {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        if (::sigaction(signal_, &ignore, &before_) != 0) {
            throw std::system_error(errno, std::generic_category(), "sigaction");
        }
    }
    IgnoredHere(const IgnoredHere&) = delete;
    IgnoredHere& operator=(const IgnoredHere&) = delete;
    ~IgnoredHere() { ::sigaction(signal_, &before_, nullptr); }

  private:
    int signal_;
    struct sigaction before_ {};
};

TEST(StartedSuite, TakesTheInterruptsThatTheTestInheritedIgnored) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(sigabbrev_np(signal));
        TempDir tmpdir;
        int status = 0;
        {
            const IgnoredHere ignored(signal);
            StartedSuite suite(
                NATIVE_VESK_SCENARIOS,
                SuiteStart{{"--exact", "native_deliver_no_target"},
                           tmpdir.path(),
                           {{"SCENARIO", "hang"}, {"NATIVE_VESK_TOOL_TIMEOUT", "20"}},
                           {},
                           {}});
            ASSERT_TRUE(eventually([&] { return processes_left(tmpdir.path()) > 0; }));
            ASSERT_EQ(::kill(suite.pid(), signal), 0);
            status = suite.finish().status;
        }
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "status " << status;
    }
}

}  // namespace
}  // namespace selftest
