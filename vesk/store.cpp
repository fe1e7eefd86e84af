#include "vesk/store.h"

#include <algorithm>
#include <chrono>
#include <system_error>
#include <thread>

#include "vesk/files.h"
#include "vesk/perch_id.h"

namespace vesk {

namespace fs = std::filesystem;

namespace {

// A perch being removed can gain a file from a concurrent sender, or (on Windows) be held open
// by a receiver's directory scan for a moment; removal is retried for about half a second.
constexpr int k_removal_attempts = 50;
constexpr auto k_removal_pause = std::chrono::milliseconds(10);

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

bool Store::perch_exists(const std::string& id) const {
    std::error_code error;
    return fs::is_regular_file(perch_dir(id) / "ready", error);
}

std::vector<std::string> Store::perch_ids() const {
    std::vector<std::string> ids;
    std::error_code error;
    fs::directory_iterator entries(veskery(), error);
    if (error) {
        if (error == std::errc::no_such_file_or_directory) {
            return ids;
        }
        throw fs::filesystem_error("cannot list the perches", veskery(), error);
    }
    for (const fs::directory_entry& entry : entries) {
        std::string id = utf8_of(entry.path().filename());
        if (!perch_id_problem(id) && perch_exists(id)) {
            ids.push_back(std::move(id));
        }
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

std::optional<PerchRecord> Store::read_record(const std::string& id) const {
    try {
        return record_from_json(read_file(perch_dir(id) / "info.json"));
    } catch (const std::runtime_error&) {
        return std::nullopt;
    }
}

void Store::register_perch(const PerchRecord& record) const {
    fs::create_directories(inbox(record.vesk_id));
    write_record(record);
    touch_file(perch_dir(record.vesk_id) / "ready");
}

void Store::write_record(const PerchRecord& record) const {
    fs::create_directories(scratch(record.vesk_id));
    write_file_atomically(scratch(record.vesk_id), perch_dir(record.vesk_id) / "info.json",
                          to_json(record));
}

bool Store::remove_perch(const std::string& id) const {
    const fs::path dir = perch_dir(id);
    std::error_code error;
    if (!fs::exists(dir, error)) {
        if (error) {
            throw fs::filesystem_error("cannot look for the perch", dir, error);
        }
        return false;
    }
    for (int attempt = 1;; ++attempt) {
        fs::remove_all(dir, error);
        if (!error) {
            return true;
        }
        if (attempt == k_removal_attempts) {
            throw fs::filesystem_error("cannot remove the perch", dir, error);
        }
        std::this_thread::sleep_for(k_removal_pause);
    }
}

}  // namespace vesk
