// One message as stored: a file whose name orders and classifies it and whose content holds
// the sender and the body.
#pragma once

#include <optional>
#include <string>

namespace vesk {

struct Message {
    std::string sender;
    std::string body;
};

// Whether a stored message wakes a waiting receiver.
enum class Urgency { normal, deferred };

// A fresh file name for a message (see unique_name), ending in ".normal" or ".deferred".
// Names sort oldest first.
std::string new_message_name(Urgency urgency);

// The urgency a file name carries; nullopt for a name that is not a message's.
std::optional<Urgency> urgency_of(const std::string& file_name);

// File content: "from:" sender, a line feed, then the body bytes unchanged.
std::string encode_message(const Message& message);

// How a receiver shows a message it hands out: the body, a line feed unless the body ends with
// one, then "__REPLY_TO__:" and the sender on a line of its own.
std::string handout_text(const Message& message);

// Inverse of encode_message. Throws std::runtime_error when the sender line is missing.
Message decode_message(const std::string& content);

}  // namespace vesk
