/*
 * Fixes the exact bytes of a written record, the leniency of reading and the format of timestamps.
 * k_listener_record serves both directions: it is the expected output of to_json and the input of
 * record_from_json.
 */
#include "vesk/perch_record.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace vesk {
namespace {

// The record as other tools write it by hand; the tool writes the same bytes.
constexpr const char* k_listener_record =
    R"({"vesk_id":"testbird","pid":999999,"mode":"listen","started":"2026-01-01T00:00:00Z",)"
    R"("session_id":"test-session","state":"listener"})";

// mode and state are not set here, so the expected text also fixes their defaults, "listen" and
// "listener".
TEST(PerchRecord, WritesTheCompactRecordByteForByte) {
    PerchRecord record;
    record.vesk_id = "testbird";
    record.pid = 999999;
    record.started = "2026-01-01T00:00:00Z";
    record.session_id = "test-session";
    EXPECT_EQ(to_json(record), k_listener_record);
}

TEST(PerchRecord, ReadsAnyMemberOrderAndKeepsDefaultsForMissingMembers) {
    const PerchRecord full = record_from_json(k_listener_record);
    EXPECT_EQ(to_json(full), k_listener_record);

    // Spaces, an unknown nested member and a pid that is no number must all be tolerated; the pid
    // then stays 0.
    const PerchRecord partial = record_from_json(
        R"({ "state" : "working", "extra": {"x": [1, 2]}, "vesk_id": "w1", "pid": "not a number" })");
    EXPECT_EQ(partial.vesk_id, "w1");
    EXPECT_EQ(partial.state, "working");
    EXPECT_EQ(partial.pid, 0);
    EXPECT_EQ(partial.mode, "listen");
    EXPECT_EQ(partial.session_id, "");
}

TEST(PerchRecord, RefusesTextThatIsNoRecord) {
    EXPECT_THROW(record_from_json("vesk_id=testbird"), std::runtime_error);
}

// The fractions of 999 ms and 500 ms must be dropped, not rounded up. The last case lies 999 ms
// before 1970, where rounding towards zero would give 1970-01-01T00:00:00Z.
TEST(UtcTimestamp, WholeSecondsInUtc) {
    using namespace std::chrono;
    struct Case {
        sys_time<milliseconds> time;
        const char* expected;
    };
    const Case cases[] = {
        {sys_days{1970y / 1 / 1} + 0ms, "1970-01-01T00:00:00Z"},
        {sys_days{2026y / 1 / 1} + 999ms, "2026-01-01T00:00:00Z"},
        {sys_days{2024y / 2 / 29} + 23h + 59min + 59s + 500ms, "2024-02-29T23:59:59Z"},
        {sys_days{1969y / 12 / 31} + 23h + 59min + 59s + 1ms, "1969-12-31T23:59:59Z"},
    };
    for (const Case& c : cases) {
        // The cast converts milliseconds to the tick of system_clock, which differs between
        // standard libraries.
        EXPECT_EQ(utc_timestamp(time_point_cast<system_clock::duration>(c.time)), c.expected);
    }
}

}  // namespace
}  // namespace vesk
