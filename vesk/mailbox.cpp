#include "vesk/mailbox.h"

#include <algorithm>
#include <system_error>

#include "vesk/error.h"
#include "vesk/files.h"

namespace vesk {

namespace fs = std::filesystem;

namespace {

// Names of the message files directly in `dir`, sorted oldest first.
std::vector<std::string> message_names(const fs::path& dir) {
    std::vector<std::string> names;
    std::error_code error;
    fs::directory_iterator entries(dir, error);
    if (error) {
        throw file_error("list the messages in", dir, error);
    }
    for (const fs::directory_entry& entry : entries) {
        std::string name = utf8_of(entry.path().filename());
        if (urgency_of(name)) {
            names.push_back(std::move(name));
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

void post(const Store& store, const std::string& recipient, const Message& message,
          Urgency urgency) {
    fs::create_directories(store.senders(recipient));
    touch_file(store.senders(recipient) / path_from_utf8(message.sender));
    fs::create_directories(store.scratch(recipient));
    write_file_atomically(store.scratch(recipient),
                          store.inbox(recipient) / new_message_name(urgency),
                          encode_message(message));
}

std::optional<InboxGlance> glance(const Store& store, const std::string& id) {
    const fs::path inbox = store.inbox(id);
    std::error_code error;
    fs::directory_iterator entries(inbox, error);
    if (error == std::errc::no_such_file_or_directory) {
        return std::nullopt;
    }
    InboxGlance seen;
    for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
        if (const auto urgency = urgency_of(utf8_of(entries->path().filename()))) {
            ++seen.pending;
            seen.normal_pending = seen.normal_pending || *urgency == Urgency::normal;
        }
    }
    if (error) {
        throw file_error("read the inbox", inbox, error);
    }
    return seen;
}

bool has_written_to(const Store& store, const std::string& id, const std::string& sender) {
    return fs::exists(status_of(store.senders(id) / path_from_utf8(sender)));
}

Claim::Claim(const Store& store, std::string id)
    : store_(store), id_(std::move(id)), dir_(store.claimed(id_) / unique_name(".claim")) {}

std::vector<fs::path> Claim::take_pending() {
    std::vector<fs::path> won;
    const std::vector<std::string> names = message_names(store_.inbox(id_));
    if (names.empty()) {
        return won;
    }
    fs::create_directories(dir_);
    for (const std::string& name : names) {
        const fs::path target = dir_ / path_from_utf8(name);
        std::error_code error;
        fs::rename(store_.inbox(id_) / path_from_utf8(name), target, error);
        if (!error) {
            won.push_back(target);
        } else if (error != std::errc::no_such_file_or_directory) {
            throw file_error("claim the message", target, error);
        }
    }
    return won;
}

void Claim::release(const fs::path& message) {
    fs::remove(message);
    std::error_code error;
    if (fs::is_empty(dir_, error) && !error) {
        fs::remove(dir_, error);
    }
}

std::size_t return_stranded(const Store& store, const std::string& id) {
    std::vector<fs::path> claims;
    std::error_code error;
    fs::directory_iterator entries(store.claimed(id), error);
    if (error == std::errc::no_such_file_or_directory) {
        return 0;
    }
    if (error) {
        throw file_error("read the claims in", store.claimed(id), error);
    }
    for (const fs::directory_entry& entry : entries) {
        if (entry.is_directory()) {
            claims.push_back(entry.path());
        }
    }
    std::size_t returned = 0;
    for (const fs::path& claim : claims) {
        for (const std::string& name : message_names(claim)) {
            fs::rename(claim / path_from_utf8(name), store.inbox(id) / path_from_utf8(name));
            ++returned;
        }
        fs::remove(claim);
    }
    return returned;
}

}  // namespace vesk
