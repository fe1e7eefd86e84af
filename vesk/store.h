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

    // A perch exists once its `ready` file does.
    bool perch_exists(const std::string& id) const;
    // Ids of the existing perches, sorted; directories that are no perch are passed over.
    std::vector<std::string> perch_ids() const;

    // The record, or nullopt when info.json is missing or cannot be read as a record.
    std::optional<PerchRecord> read_record(const std::string& id) const;
    // Creates the perch's directories and writes its record; `ready` comes last, so a perch
    // is never seen without its record. An existing perch keeps its pending messages.
    void register_perch(const PerchRecord& record) const;
    void write_record(const PerchRecord& record) const;

    // Removes the perch with everything in it. Returns false when there was none.
    // Throws std::filesystem::filesystem_error when it stays behind.
    bool remove_perch(const std::string& id) const;

  private:
    std::filesystem::path kvr_home_;
};

}  // namespace vesk
