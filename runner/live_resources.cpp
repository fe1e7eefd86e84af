#include "runner/live_resources.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <system_error>
#include <thread>

#include "platform/filesystem.h"
#include "platform/os_error.h"

namespace runner {
namespace {

constexpr auto k_removal_patience = std::chrono::seconds(5);
constexpr auto k_removal_retry = std::chrono::milliseconds(10);

// A program that the run has just ended may still be going away with a file of the directory
// open, or a released one may still fill it; passes go on while the error is one that their end
// clears, for a bounded time. Any other error (no permission) is the same on every pass.
std::error_code remove_directory(const std::filesystem::path& path) {
    const auto give_up = std::chrono::steady_clock::now() + k_removal_patience;
    std::error_code error;
    while ((error = platform::remove_tree(path)) && platform::may_clear_when_users_end(error) &&
           std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(k_removal_retry);
    }
    return error;
}

void remove_or_warn(const std::filesystem::path& path) {
    if (const std::error_code error = remove_directory(path)) {
        std::fputs(("warning: could not remove " + platform::path_to_utf8(path) + ": " +
                    platform::describe_code(error) + "\n")
                       .c_str(),
                   stderr);
    }
}

}  // namespace

LiveResource::~LiveResource() {
    if (owner_ != nullptr) {
        owner_->remove(id_);
    }
}

LiveResources& LiveResources::instance() {
    static LiveResources* const resources = new LiveResources;
    return *resources;
}

LiveResources::Making::Making(LiveResources& resources) : resources_(resources) {
    const std::lock_guard lock(resources_.mutex_);
    if (resources_.ended_) {
        throw RunEnding();
    }
    ++resources_.in_making_;
}

LiveResources::Making::~Making() {
    {
        const std::lock_guard lock(resources_.mutex_);
        --resources_.in_making_;
    }
    resources_.nothing_in_making_.notify_all();
}

std::pair<std::filesystem::path, LiveResource> LiveResources::create_directory(
    const std::function<std::filesystem::path()>& create) {
    const Making making(*this);
    std::filesystem::path path = create();
    LiveResource live = add_directory(path);
    return {std::move(path), std::move(live)};
}

// Registered even after ended_ is set: end_everything is then waiting for this very thing.
LiveResource LiveResources::add_directory(std::filesystem::path path) {
    const std::lock_guard lock(mutex_);
    directories_.emplace(++last_id_, std::move(path));
    return LiveResource(*this, last_id_);
}

LiveResource LiveResources::add_tree(std::shared_ptr<platform::ProcessTree> tree) {
    const std::lock_guard lock(mutex_);
    trees_.emplace(++last_id_, std::move(tree));
    return LiveResource(*this, last_id_);
}

void LiveResources::remove(std::uint64_t id) {
    const std::lock_guard lock(mutex_);
    directories_.erase(id);
    trees_.erase(id);
}

void LiveResources::end_everything() {
    std::map<std::uint64_t, std::filesystem::path> directories;
    std::map<std::uint64_t, std::shared_ptr<platform::ProcessTree>> trees;
    {
        std::unique_lock lock(mutex_);
        if (ended_) {
            end_completed_.wait(lock, [this] { return end_complete_; });
            return;
        }
        ended_ = true;
        nothing_in_making_.wait(lock, [this] { return in_making_ == 0; });
        directories.swap(directories_);
        trees.swap(trees_);
    }
    // The programs first, so that none of them writes into a directory after its removal.
    for (const auto& [id, tree] : trees) {
        try {
            tree->end();
        } catch (const std::system_error& error) {
            std::fputs(
                ("warning: could not end a tool: " + platform::describe(error) + "\n").c_str(),
                stderr);
        }
    }
    for (const auto& [id, path] : directories) {
        remove_or_warn(path);
    }
    {
        const std::lock_guard lock(mutex_);
        end_complete_ = true;
    }
    end_completed_.notify_all();
}

void LiveResources::remove_at_the_end(std::filesystem::path path) {
    const std::lock_guard lock(mutex_);
    left_behind_.push_back(std::move(path));
}

void LiveResources::remove_left_behind() {
    std::vector<std::filesystem::path> left_behind;
    {
        const std::lock_guard lock(mutex_);
        left_behind.swap(left_behind_);
    }
    for (const std::filesystem::path& path : left_behind) {
        remove_or_warn(path);
    }
}

}  // namespace runner
