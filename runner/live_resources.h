// What the test cases of a run hold outside the process: the directories they made and the
// process trees of the programs they started. A way out that leaves cases running (fail fast, an
// interrupt) ends the trees and removes the directories.
//
// Making a thing and registering it are one step as far as ending everything is concerned: an
// end that comes in between waits for the registration, so it cannot miss a directory that
// exists or a program that runs, even when the process is gone right after it. Once everything
// has ended nothing new is made.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/process.h"

namespace runner {

class LiveResources;

// Keeps one directory or tree registered while it lives; dropping it releases the thing, which
// ending everything then leaves alone.
class LiveResource {
  public:
    LiveResource() = default;
    LiveResource(LiveResources& owner, std::uint64_t id) : owner_(&owner), id_(id) {}
    LiveResource(LiveResource&& other) noexcept
        : owner_(std::exchange(other.owner_, nullptr)), id_(std::exchange(other.id_, 0)) {}
    LiveResource& operator=(LiveResource&&) = delete;
    LiveResource(const LiveResource&) = delete;
    LiveResource& operator=(const LiveResource&) = delete;
    ~LiveResource();

  private:
    LiveResources* owner_ = nullptr;
    std::uint64_t id_ = 0;
};

// Refuses to make anything once everything has ended.
class RunEnding : public std::runtime_error {
  public:
    RunEnding() : std::runtime_error("the run is ending") {}
};

class LiveResources {
  public:
    // The process's own, never destroyed: cases abandoned by fail fast may still use it while
    // the process exits.
    static LiveResources& instance();

    LiveResources() = default;
    LiveResources(const LiveResources&) = delete;
    LiveResources& operator=(const LiveResources&) = delete;

    // `create` makes a directory and returns its path, which is registered. Throws RunEnding
    // without calling `create` once everything has ended, and whatever `create` throws.
    std::pair<std::filesystem::path, LiveResource> create_directory(
        const std::function<std::filesystem::path()>& create);

    // `start` starts a program and returns something whose tree() names its process tree,
    // which is registered. Throws RunEnding without calling `start` once everything has ended,
    // and whatever `start` throws. The registration comes first, so that a pair dropped whole
    // drops the program first: one that is released then, still running, is handed to whoever
    // ends released programs before it leaves the registry, and no end of everything that
    // comes in between misses it.
    template <typename Start>
    std::pair<LiveResource, std::invoke_result_t<Start&>> start(Start start) {
        const Making making(*this);
        auto started = start();
        LiveResource live = add_tree(started.tree());
        return {std::move(live), std::move(started)};
    }

    // Runs `change`, which writes into a registered directory, so that an end waits for it
    // rather than remove the directory while it is written to. Throws RunEnding without
    // calling `change` once everything has ended, and whatever `change` throws.
    template <typename Change>
    std::invoke_result_t<Change&> change(Change change) {
        const Making making(*this);
        return change();
    }

    // Ends every registered tree, then removes every registered directory; problems go to
    // standard error, since on the way out there is nobody left to fail. Waits first for
    // the things being made right now. A second call (an interrupt during fail fast's end)
    // returns only once the first has finished: the process may end as soon as it returns.
    void end_everything();

    // A directory that could not be removed when its owner let go of it: a released tool may
    // still hold a file in it open, which Windows refuses to delete. It is removed again by
    // remove_left_behind, once the released tools have been ended.
    void remove_at_the_end(std::filesystem::path path);
    // Removes every such directory; problems go to standard error.
    void remove_left_behind();

    void remove(std::uint64_t id);

  private:
    // Holds off end_everything while one thing is made and registered.
    class Making {
      public:
        explicit Making(LiveResources& resources);
        Making(const Making&) = delete;
        Making& operator=(const Making&) = delete;
        ~Making();

      private:
        LiveResources& resources_;
    };

    LiveResource add_directory(std::filesystem::path path);
    LiveResource add_tree(std::shared_ptr<platform::ProcessTree> tree);

    std::mutex mutex_;
    std::condition_variable nothing_in_making_;
    std::condition_variable end_completed_;
    bool ended_ = false;
    bool end_complete_ = false;
    int in_making_ = 0;
    std::uint64_t last_id_ = 0;
    std::map<std::uint64_t, std::filesystem::path> directories_;
    std::map<std::uint64_t, std::shared_ptr<platform::ProcessTree>> trees_;
    std::vector<std::filesystem::path> left_behind_;
};

}  // namespace runner
