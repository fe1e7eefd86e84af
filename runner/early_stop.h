// What the program around run control does when a run stops early under fail fast: the test
// cases still running are abandoned, so whatever they hold outside the process is theirs to end.
#pragma once

namespace runner {

// Sets the hook; nullptr removes it. Call before the run starts.
void on_early_stop(void (*hook)());

// Calls the hook, if any: run control does so once it has stopped executing early.
void run_early_stop_hook();

}  // namespace runner
