/*
 * Turns a perch record into JSON and back, and formats times for it. to_json writes the members in
 * one fixed order, while record_from_json looks each up by name and so accepts any order. Reading
 * starts from a default PerchRecord and overwrites only what it finds.
 */
#include "vesk/perch_record.h"

#include <cstdio>

#include "vesk/json.h"

namespace vesk {

std::string to_json(const PerchRecord& record) {
    return "{\"vesk_id\":" + json_quote(record.vesk_id) + ",\"pid\":" + std::to_string(record.pid) +
           ",\"mode\":" + json_quote(record.mode) + ",\"started\":" + json_quote(record.started) +
           ",\"session_id\":" + json_quote(record.session_id) +
           ",\"state\":" + json_quote(record.state) + "}";
}

PerchRecord record_from_json(const std::string& text) {
    const auto members = json_object_members(text);
    PerchRecord record;
    // Leaves the field untouched when the member is missing, which is how the defaults survive.
    const auto take = [&members](const char* name, std::string& field) {
        if (const auto found = members.find(name); found != members.end()) {
            field = found->second;
        }
    };
    take("vesk_id", record.vesk_id);
    take("mode", record.mode);
    take("started", record.started);
    take("session_id", record.session_id);
    take("state", record.state);
    if (const auto pid = members.find("pid"); pid != members.end()) {
        try {
            // stoll throws for text without a leading number and for one too large for long long;
            // the assignment then never happens and pid stays 0.
            record.pid = std::stoll(pid->second);
        } catch (const std::exception&) {
            // A pid that is not a whole number says nothing useful; keep the default.
        }
    }
    return record;
}

std::string utc_timestamp(std::chrono::system_clock::time_point time) {
    using namespace std::chrono;
    // floor rounds towards the past, also before 1970: -999 ms becomes -1 s, on day -1, which
    // leaves 86399 s, or 23:59:59. A cast would round to 0 and show the next day.
    const auto seconds = floor<std::chrono::seconds>(time);
    const auto day = floor<days>(seconds);
    const year_month_day date{day};
    const hh_mm_ss clock{seconds - day};
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ",
                  static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                  static_cast<unsigned>(date.day()), static_cast<int>(clock.hours().count()),
                  static_cast<int>(clock.minutes().count()),
                  static_cast<int>(clock.seconds().count()));
    return text;
}

}  // namespace vesk
