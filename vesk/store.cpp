/*
 * Keeps each perch as a directory of plain files and holds nothing in memory but the home path, so
 * queries go to the disk afresh and see what other processes have changed. The path helpers only
 * compose names; reading, registering and removing are built on them. Registration and removal
 * mirror each other around the `ready` file, which is written last and deleted first. Where
 * spelling matters, an id is compared with the names a directory listing gives back, because a
 * lookup by path may succeed under another spelling.
 */
#include "vesk/store.h"

#include <algorithm>
#include <chrono>
#include <system_error>
#include <thread>

#include "vesk/error.h"
#include "vesk/files.h"
#include "vesk/perch_id.h"

namespace vesk {

namespace fs = std::filesystem;

namespace {

// A perch being removed can gain a file from a concurrent sender, or (on Windows) be held open
// by a receiver's directory scan for a moment; removal is retried for about half a second.
constexpr int k_removal_attempts = 50;
constexpr auto k_removal_pause = std::chrono::milliseconds(10);

// The entries of veskery/ as (name, is a directory); none when it does not exist yet.
std::vector<std::pair<std::string, bool>> entries_of_veskery(const fs::path& dir) {
    std::vector<std::pair<std::string, bool>> found;
    for (const platform::DirectoryEntry& entry :
         entries_of(dir, "list the perches in").value_or(std::vector<platform::DirectoryEntry>{})) {
        found.emplace_back(utf8_of(entry.name), entry.is_directory);
    }
    return found;
}

}  // namespace

Store::Store(fs::path kvr_home) : kvr_home_(std::move(kvr_home)) {}

fs::path Store::veskery() const {
    return kvr_home_ / "veskery";
}

fs::path Store::perch_dir(const std::string& id) const {
    return veskery() / path_from_utf8(id);
}

fs::path Store::inbox(const std::string& id) const {
    return perch_dir(id) / "inbox";
}

fs::path Store::scratch(const std::string& id) const {
    return perch_dir(id) / "tmp";
}

fs::path Store::claimed(const std::string& id) const {
    return perch_dir(id) / "claimed";
}

fs::path Store::senders(const std::string& id) const {
    return perch_dir(id) / "senders";
}

// Only a regular file counts: a directory named `ready` does not register a perch.
bool Store::is_registered(const std::string& id) const {
    return kind_of(perch_dir(id) / "ready") == platform::PathKind::file;
}

bool Store::listed(const std::string& name) const {
    const auto entries = entries_of_veskery(veskery());
    return std::any_of(entries.begin(), entries.end(),
                       [&name](const auto& entry) { return entry.first == name; });
}

bool Store::perch_exists(const std::string& id) const {
    // The order saves work: without a `ready` file the directory is not listed at all.
    return is_registered(id) && listed(id);
}

std::vector<std::string> Store::perch_ids() const {
    std::vector<std::string> ids;
    for (auto& [name, is_directory] : entries_of_veskery(veskery())) {
        // The name is checked before is_registered builds a path from it, which keeps the rule
        // that ids reaching the store are valid. No spelling check is needed, as the names come
        // from the listing itself.
        if (is_directory && !perch_id_problem(name) && is_registered(name)) {
            ids.push_back(std::move(name));
        }
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

std::optional<PerchRecord> Store::read_record(const std::string& id) const {
    const fs::path file = perch_dir(id) / "info.json";
    if (kind_of(file) == platform::PathKind::missing) {
        return std::nullopt;
    }
    // Reading stays outside the try, so an error from it reaches the caller; only text that does
    // not parse as a record becomes nullopt.
    const std::string text = read_file(file);
    try {
        return record_from_json(text);
    } catch (const std::runtime_error&) {
        return std::nullopt;
    }
}

void Store::register_perch(const PerchRecord& record) const {
    const std::string& id = record.vesk_id;
    // This runs before anything is created. With "bob" in the store, "Bob" is refused here, while
    // "bob" itself passes and is registered again.
    for (const auto& [name, is_directory] : entries_of_veskery(veskery())) {
        if (name != id && same_ignoring_case(name, id)) {
            throw Error(invalid_id_message(
                id, "it differs only in case from " + printable(name) + ", already in the store"));
        }
    }
    make_directories(veskery());
    // `made` separates a new directory from one already there, so the cleanup below cannot delete
    // an existing perch's messages.
    const bool made = make_directory(perch_dir(id));
    bool spelled_as_given = false;
    try {
        spelled_as_given = listed(id);
    } catch (const Error&) {
        if (made) {
            // The listing failed, which is the error to report; the new directory goes again.
            static_cast<void>(platform::remove_tree(perch_dir(id)));
        }
        throw;
    }
    // Listing after creation asks the file system itself: if the path resolved to an entry spelled
    // differently, `id` is absent from the listing.
    if (!spelled_as_given) {
        throw Error(invalid_id_message(
            id, "this file system takes it for another entry of " + utf8_of(veskery())));
    }
    make_directories(inbox(id));
    write_record(record);
    touch_file(perch_dir(id) / "ready");
}

void Store::write_record(const PerchRecord& record) const {
    make_directories(scratch(record.vesk_id));
    write_file_atomically(scratch(record.vesk_id), perch_dir(record.vesk_id) / "info.json",
                          to_json(record));
}

bool Store::remove_perch(const std::string& id) const {
    const fs::path dir = perch_dir(id);
    // The spelling check keeps a request to remove "Bob" from deleting the directory of "bob".
    if (kind_of(dir) == platform::PathKind::missing || !listed(id)) {
        return false;
    }
    remove_entry(dir / "ready");
    for (int attempt = 1;; ++attempt) {
        const std::error_code error = platform::remove_tree(dir);
        if (!error) {
            return true;
        }
        // The last attempt throws without pausing, so 50 attempts wait 49 times 10 ms. By then
        // `ready` has been removed, so leftover files alone do not make a perch.
        if (attempt == k_removal_attempts) {
            throw file_error("remove", dir, error);
        }
        std::this_thread::sleep_for(k_removal_pause);
    }
}

}  // namespace vesk
