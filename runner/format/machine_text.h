// Text forms shared by the JSON and JUnit reports: string escaping, the CDATA form of captured
// output and the shortest decimal form of a duration in seconds.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace runner::format {

// `text` as the inside of a JSON string (no quotes added). Invalid UTF-8 becomes U+FFFD so
// every line stays valid JSON.
std::string json_escape(std::string_view text);

// `text` as the value of an XML attribute (no quotes added), line feeds, carriage returns and
// tabs as character references so that they read back as themselves. Invalid UTF-8 and control
// characters that XML cannot hold become U+FFFD.
std::string xml_attribute_escape(std::string_view text);

// Captured output bytes as one or more CDATA sections, line feeds and carriage returns written as
// character references between them. Invalid UTF-8 and control characters that XML cannot hold
// become U+FFFD.
std::string cdata_form(std::string_view bytes);

// Seconds as the shortest decimal that reads back as the same double: no exponent, no
// trailing zeros, no decimal point for a whole number ("2.5", "2", "0", "0.0000012").
std::string format_seconds_shortest(std::chrono::nanoseconds duration);

}  // namespace runner::format
