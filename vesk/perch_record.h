// The record of one perch (info.json): who registered it, when, for which session, in what state.
#pragma once

#include <chrono>
#include <string>

namespace vesk {

struct PerchRecord {
    std::string vesk_id;
    long long pid = 0;
    std::string mode = "listen";
    std::string started;  // RFC 3339, UTC, whole seconds
    std::string session_id;
    std::string state = "listener";
};

// The state of a perch that works for another and is not resumed with its session.
inline constexpr const char* k_state_working = "working";
// The state a perch takes when it signs off without leaving.
inline constexpr const char* k_state_signed_off = "signed-off";

// Compact JSON, members in a fixed order, no final line feed.
std::string to_json(const PerchRecord& record);

// Reads a record written by this tool or by hand: members in any order, unknown ones ignored,
// missing ones left at their defaults. Throws std::runtime_error when the text is not a JSON
// object.
PerchRecord record_from_json(const std::string& text);

// "YYYY-MM-DDTHH:MM:SSZ" for `time`, truncated to the second.
std::string utc_timestamp(std::chrono::system_clock::time_point time);

}  // namespace vesk
