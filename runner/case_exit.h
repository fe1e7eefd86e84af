// A test case that ends the process itself: while it runs, exit() ends the run with status 101
// and a line that names the case, instead of the status it asked for and a report cut short.
#pragma once

#include <optional>
#include <string>

namespace runner {

// Makes exit() called while a test case runs end the process with status 101. Called once by
// run control before any test case starts; stops run control when the system refuses it.
void guard_exits_from_test_cases();

// Marks the calling thread as running the test case `name` (which must outlive this object).
class RunningCase {
  public:
    explicit RunningCase(const std::string& name);
    RunningCase(const RunningCase&) = delete;
    RunningCase& operator=(const RunningCase&) = delete;
    ~RunningCase();

  private:
    const std::string* previous_;
};

// The name of the test case running on the calling thread.
std::optional<std::string> running_case_name();

}  // namespace runner
