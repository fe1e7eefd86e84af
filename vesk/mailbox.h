// Moving messages into a perch's inbox and out of it again, safely between processes:
// a message enters inbox/ by one rename, and leaves it by one rename into the claiming
// receiver's own directory, so each message is handed out by exactly one receiver.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "vesk/message.h"
#include "vesk/store.h"

namespace vesk {

// Stores `message` in `recipient`'s inbox and remembers that its sender wrote to the recipient.
// The recipient perch must exist.
void post(const Store& store, const std::string& recipient, const Message& message,
          Urgency urgency);

// What a glance at an inbox shows; nullopt when there is no inbox. Throws Error naming the
// inbox when it is there but cannot be read.
struct InboxGlance {
    std::size_t pending = 0;
    bool normal_pending = false;
};
std::optional<InboxGlance> glance(const Store& store, const std::string& id);

// Whether `sender` has ever written to perch `id`. Throws Error when that cannot be told.
bool has_written_to(const Store& store, const std::string& id, const std::string& sender);

// One receiver's hold on messages taken out of an inbox. The claim directory is its own, so
// nothing it holds is seen by another receiver.
class Claim {
  public:
    Claim(const Store& store, std::string id);

    // Moves every pending message into this claim, oldest first, and returns the paths of those
    // this receiver won (another receiver may take some first).
    std::vector<std::filesystem::path> take_pending();
    // Deletes a handed-out message; the claim directory goes with the last one.
    void release(const std::filesystem::path& message);

  private:
    const Store& store_;
    std::string id_;
    std::filesystem::path dir_;
};

// Puts messages that a receiver claimed but never handed out (it ended early) back into the
// inbox. Only safe while no receiver runs for the perch. Returns how many came back.
std::size_t return_stranded(const Store& store, const std::string& id);

}  // namespace vesk
