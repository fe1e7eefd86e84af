// The tool's state on disk: one directory per perch under <KVR_HOME>/veskery.
//
//   veskery/<id>/ready        empty; present once the perch is registered
//   veskery/<id>/info.json    the perch record
//   veskery/<id>/inbox/       one file per pending message
//   veskery/<id>/tmp/         messages being written, before they are renamed into inbox/
//   veskery/<id>/claimed/     per-receiver directories of messages being handed out
//   veskery/<id>/senders/     one empty file per perch that has written to this one
//
// Every id given to a Store must have passed check_perch_id.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "vesk/perch_record.h"

namespace vesk {

class Store {
  public:
    explicit Store(std::filesystem::path kvr_home);

    const std::filesystem::path& kvr_home() const { return kvr_home_; }
    std::filesystem::path veskery() const;
    std::filesystem::path perch_dir(const std::string& id) const;
    std::filesystem::path inbox(const std::string& id) const;
    std::filesystem::path scratch(const std::string& id) const;
    std::filesystem::path claimed(const std::string& id) const;
    std::filesystem::path senders(const std::string& id) const;

    // A perch exists once its `ready` file does, under a directory spelled exactly `id` (where
    // case is ignored, "Bob" finds the directory of "bob" but is not that perch).
    // Every look at the disk in the store throws Error naming the path when it fails for any
    // reason but the absence of what it looks for.
    bool perch_exists(const std::string& id) const;
    // Whether perch `id`'s `ready` file is there, whatever the spelling of its directory.
    bool is_registered(const std::string& id) const;
    // Ids of the existing perches, sorted; entries that are no perch are passed over.
    std::vector<std::string> perch_ids() const;

    // The record, or nullopt when info.json is missing or is not a record.
    std::optional<PerchRecord> read_record(const std::string& id) const;
    // Creates the perch's directories and writes its record; `ready` comes last, so a perch
    // is never seen without its record. An existing perch keeps its pending messages.
    // Throws Error, leaving the store as it was, when `id` differs only in case from an entry of
    // the store or names the same directory as one.
    void register_perch(const PerchRecord& record) const;
    void write_record(const PerchRecord& record) const;

    // Removes the perch with everything in it, `ready` first: a receiver that finds its inbox
    // gone then finds its perch gone too. Returns false when there was none.
    // Throws Error when it stays behind.
    bool remove_perch(const std::string& id) const;

  private:
    // Whether `name` is an entry of veskery/, spelled exactly so.
    bool listed(const std::string& name) const;

    std::filesystem::path kvr_home_;
};

}  // namespace vesk
