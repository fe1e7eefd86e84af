/*
 * Names messages, turns them into file content and back, and lays them out for a receiver. The
 * urgency is kept in the suffix of the file name, written by new_message_name and read by
 * urgency_of, and never in the content. Sender and body travel through encode_message and
 * decode_message.
 */
#include "vesk/message.h"

#include <stdexcept>
#include <string_view>

#include "vesk/files.h"

namespace vesk {

namespace {

constexpr std::string_view k_normal_suffix = ".normal";
constexpr std::string_view k_deferred_suffix = ".deferred";
constexpr std::string_view k_sender_prefix = "from:";

}  // namespace

std::string new_message_name(Urgency urgency) {
    return unique_name(urgency == Urgency::normal ? k_normal_suffix : k_deferred_suffix);
}

std::optional<Urgency> urgency_of(const std::string& file_name) {
    const std::string_view name = file_name;
    if (name.ends_with(k_normal_suffix)) {
        return Urgency::normal;
    }
    if (name.ends_with(k_deferred_suffix)) {
        return Urgency::deferred;
    }
    return std::nullopt;
}

std::string encode_message(const Message& message) {
    std::string content(k_sender_prefix);
    content += message.sender;
    content += '\n';
    content += message.body;
    return content;
}

std::string handout_text(const Message& message) {
    std::string text = message.body;
    if (!text.ends_with('\n')) {
        text += '\n';
    }
    text += "__REPLY_TO__:";
    text += message.sender;
    text += '\n';
    return text;
}

Message decode_message(const std::string& content) {
    const auto line_end = content.find('\n');
    if (!content.starts_with(k_sender_prefix) || line_end == std::string::npos) {
        throw std::runtime_error("not a message: the sender line is missing");
    }
    // The first line feed ends the sender, so later ones stay in the body. The prefix holds none,
    // so line_end is at least 5 and the length cannot wrap: "from:a\nhi" has line_end 6 and gives
    // "a" and "hi".
    return Message{content.substr(k_sender_prefix.size(), line_end - k_sender_prefix.size()),
                   content.substr(line_end + 1)};
}

}  // namespace vesk
