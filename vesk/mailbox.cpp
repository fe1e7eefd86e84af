/*
 * Keeps the state of a message in its place on disk: waiting in the inbox, held in a claim
 * directory, or deleted once released. Competing receivers may list the same names, and the rename
 * in take_pending settles who gets each one, without a lock. return_stranded reverses that rename
 * for claims whose receiver ended early.
 */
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
    const auto entries = entries_of(dir, "list the messages in");
    // Unlike glance, which reports a missing inbox as no result, the callers here count on the
    // directory being there, so its absence is an error.
    if (!entries) {
        throw file_error("list the messages in", dir,
                         std::make_error_code(std::errc::no_such_file_or_directory));
    }
    for (const platform::DirectoryEntry& entry : *entries) {
        std::string name = utf8_of(entry.name);
        // Names that urgency_of does not recognise are left out, so other files are neither
        // claimed nor returned.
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
    // The sender is marked before the message appears, so whoever sees the message also finds
    // has_written_to true. If the write then fails, the mark stays.
    make_directories(store.senders(recipient));
    touch_file(store.senders(recipient) / path_from_utf8(message.sender));
    make_directories(store.scratch(recipient));
    write_file_atomically(store.scratch(recipient),
                          store.inbox(recipient) / new_message_name(urgency),
                          encode_message(message));
}

std::optional<InboxGlance> glance(const Store& store, const std::string& id) {
    const auto entries = entries_of(store.inbox(id), "read the inbox");
    if (!entries) {
        return std::nullopt;
    }
    InboxGlance seen;
    for (const platform::DirectoryEntry& entry : *entries) {
        if (const auto urgency = urgency_of(utf8_of(entry.name))) {
            ++seen.pending;
            // One normal message is enough: three pending with one normal among them give 3 and
            // true.
            seen.normal_pending = seen.normal_pending || *urgency == Urgency::normal;
        }
    }
    return seen;
}

bool has_written_to(const Store& store, const std::string& id, const std::string& sender) {
    return kind_of(store.senders(id) / path_from_utf8(sender)) != platform::PathKind::missing;
}

// Creates nothing on disk yet. Members are initialised in the order they are declared, so id_ is
// ready when dir_ is built from it. The store is held by reference and must outlive the claim.
Claim::Claim(const Store& store, std::string id)
    : store_(store), id_(std::move(id)), dir_(store.claimed(id_) / unique_name(".claim")) {}

std::vector<fs::path> Claim::take_pending() {
    std::vector<fs::path> won;
    const std::vector<std::string> names = message_names(store_.inbox(id_));
    // Returns before the directory is made, so looking into an empty inbox leaves no empty claim
    // behind.
    if (names.empty()) {
        return won;
    }
    make_directories(dir_);
    for (const std::string& name : names) {
        const fs::path target = dir_ / path_from_utf8(name);
        // False means another receiver took the message after it was listed; it is skipped, so the
        // result may be shorter than names, or empty.
        if (move_file(store_.inbox(id_) / path_from_utf8(name), target)) {
            won.push_back(target);
        }
    }
    return won;
}

void Claim::release(const fs::path& message) {
    // Stays outside the try, so a failed deletion reaches the caller: a message left here would go
    // back to the inbox and be handed out twice.
    remove_entry(message);
    // The claim's directory goes once it is empty; one left behind holds nothing and goes with
    // the next return of stranded claims, so a failure to tidy it up is no failure of release.
    try {
        const auto left = entries_of(dir_, "look into the claim");
        if (left && left->empty()) {
            remove_entry(dir_);
        }
    } catch (const Error&) {
    }
}

std::size_t return_stranded(const Store& store, const std::string& id) {
    std::vector<fs::path> claims;
    const auto entries = entries_of(store.claimed(id), "read the claims in");
    if (!entries) {
        return 0;
    }
    for (const platform::DirectoryEntry& entry : *entries) {
        if (entry.is_directory) {
            claims.push_back(store.claimed(id) / entry.name);
        }
    }
    std::size_t returned = 0;
    for (const fs::path& claim : claims) {
        for (const std::string& name : message_names(claim)) {
            // The name is kept, so a returned message takes its old place in the sorted order.
            if (move_file(claim / path_from_utf8(name), store.inbox(id) / path_from_utf8(name))) {
                ++returned;
            }
        }
        // remove_entry takes a directory only when it is empty, so the messages must be moved out
        // first.
        remove_entry(claim);
    }
    return returned;
}

}  // namespace vesk
