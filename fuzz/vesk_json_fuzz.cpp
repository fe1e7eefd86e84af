// libFuzzer target: the reference vesk's JSON reader on any bytes, and its writer's strings read
// back. Records come from a store that other processes write, so any text must end in members
// or a std::runtime_error; an object written with json_quote must read back member for member.
#include <cstddef>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "vesk/json.h"

namespace {

void read_any(std::string_view text) {
    try {
        vesk::json_object_members(text);
    } catch (const std::runtime_error&) {
    }
}

// Names and values alternate in `pieces`; a name given twice keeps its last value, as the
// reader keeps it.
void write_and_read_back(const std::vector<std::string>& pieces) {
    std::map<std::string, std::string> written;
    std::string object = "{";
    for (std::size_t i = 0; i + 1 < pieces.size(); i += 2) {
        if (i != 0) {
            object += ',';
        }
        object += vesk::json_quote(pieces[i]) + ':' + vesk::json_quote(pieces[i + 1]);
        written.insert_or_assign(pieces[i], pieces[i + 1]);
    }
    object += '}';
    fuzz::require(vesk::json_object_members(object) == written,
                  "an object of quoted strings reads back to its members");
}

}  // namespace

// The whole input is read as a record; then its first byte cuts the rest into the names and
// values of an object to write.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    read_any(input);
    if (!input.empty()) {
        write_and_read_back(fuzz::split(input.substr(1), input.front()));
    }
    return 0;
}
