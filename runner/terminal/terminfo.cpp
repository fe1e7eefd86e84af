/*
 * Finds a compiled terminal description on disk and turns its bytes into a TermInfo. find_terminfo
 * tries a terminal name under the directories from terminfo_search_dirs, read_terminfo loads a
 * whole file, and parse_terminfo walks its bytes once from front to back. One Reader cursor is
 * shared with parse_extended, so the sections have to be taken in file order, even those whose
 * contents are dropped. Malformed input ends in a TermInfoError, to which read_terminfo adds the
 * path.
 */
#include "runner/terminal/terminfo.h"

#include <array>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <sstream>

namespace runner::format {
namespace {

// Both magic numbers are octal and are compared with the first two bytes read low byte first: 0432
// is 0x011A, so a legacy file starts with the bytes 1A 01.
constexpr int k_magic_legacy = 0432;
constexpr int k_magic_extended_numbers = 01036;
constexpr int k_absent = -1;

struct IndexedName {
    std::size_t index;
    std::string_view name;
};

// Standard capabilities keep their place in a fixed order and carry no names in the file; these
// are the places of the ones this program reads.
constexpr std::array k_standard_numbers{IndexedName{13, "colors"}, IndexedName{14, "pairs"}};
constexpr std::array k_standard_strings{IndexedName{27, "bold"},   IndexedName{39, "sgr0"},
                                        IndexedName{131, "sgr"},   IndexedName{297, "op"},
                                        IndexedName{359, "setaf"}, IndexedName{360, "setab"}};

// A forward-only cursor over bytes it does not own: the views from take() point into the caller's
// buffer and are good only as long as that buffer is. pos_ never passes the end, because take() is
// the one place that moves it.
class Reader {
  public:
    explicit Reader(std::string_view bytes) : bytes_(bytes) {}

    bool at_end() const { return pos_ == bytes_.size(); }
    std::size_t position() const { return pos_; }

    std::string_view take(std::size_t count, const char* what) {
        // Subtracting from the size, which pos_ cannot exceed, avoids the overflow that pos_ +
        // count could have with a large count. On failure the position stays where it was.
        if (bytes_.size() - pos_ < count) {
            throw TermInfoError(std::string("truncated terminal description: ") + what);
        }
        const std::string_view piece = bytes_.substr(pos_, count);
        pos_ += count;
        return piece;
    }

    // `count` integers of `size` bytes each, as integer() reads one.
    std::vector<std::int32_t> integers(std::size_t count, std::size_t size, const char* what) {
        std::vector<std::int32_t> values;
        for (std::size_t i = 0; i < count; ++i) {
            values.push_back(integer(size, what));
        }
        return values;
    }

    // A little-endian signed integer of `size` bytes (2 or 4).
    std::int32_t integer(std::size_t size, const char* what) {
        const std::string_view piece = take(size, what);
        std::uint32_t value = 0;
        // Runs from the last byte to the first, so the most significant one is shifted in first:
        // the bytes 00 01 give 1, then 1 * 256 + 0 = 256.
        for (std::size_t i = size; i-- > 0;) {
            value = (value << 8) | static_cast<unsigned char>(piece[i]);
        }
        // The narrowing to 16 bits restores the sign: FF FF is 65535 in `value` and becomes -1,
        // the kind of negative value callers treat as an absent capability.
        if (size == 2) {
            return static_cast<std::int16_t>(static_cast<std::uint16_t>(value));
        }
        return static_cast<std::int32_t>(value);
    }

    // Counts are two bytes wide in both formats and at most 32767. Refusing a negative one here
    // keeps the cast from turning it into an enormous size.
    std::size_t count(const char* what) {
        const std::int32_t value = integer(2, what);
        if (value < 0) {
            throw TermInfoError(std::string("negative count in terminal description: ") + what);
        }
        return static_cast<std::size_t>(value);
    }

    // Evenness is measured from the start of the description, not of the section. At an odd
    // position one byte has to be there to skip, or take() throws.
    void align_to_even() {
        if (pos_ % 2 != 0) {
            take(1, "padding");
        }
    }

  private:
    std::string_view bytes_;
    std::size_t pos_ = 0;
};

// The NUL-terminated string at `offset` of `table`.
std::string string_at(std::string_view table, std::int32_t offset) {
    // Absent capabilities have negative offsets too, so callers test for those first; one that
    // gets here is an error.
    if (offset < 0 || static_cast<std::size_t>(offset) >= table.size()) {
        throw TermInfoError("string offset outside the table of a terminal description");
    }
    const std::size_t end = table.find('\0', static_cast<std::size_t>(offset));
    if (end == std::string_view::npos) {
        throw TermInfoError("unterminated string in a terminal description");
    }
    return std::string(
        table.substr(static_cast<std::size_t>(offset), end - static_cast<std::size_t>(offset)));
}

std::vector<std::string> split_names(std::string_view names) {
    std::vector<std::string> result;
    std::size_t start = 0;
    while (true) {
        const std::size_t bar = names.find('|', start);
        // For the last name `bar` is npos, and the huge length that results is cut by substr to
        // what remains. "a|b" gives "a" and "b"; an empty input gives one empty name.
        result.emplace_back(names.substr(start, bar - start));
        if (bar == std::string_view::npos) {
            return result;
        }
        start = bar + 1;
    }
}

// The section of user-defined capabilities, which name themselves.
void parse_extended(Reader& reader, std::size_t number_size, TermInfo& info) {
    const std::size_t bool_count = reader.count("extended boolean count");
    const std::size_t number_count = reader.count("extended number count");
    const std::size_t string_count = reader.count("extended string count");
    // Read only to move the cursor past it; the sizes below come from the other four counts.
    reader.count("extended string item count");
    const std::size_t table_size = reader.count("extended string table size");

    const std::string_view bools = reader.take(bool_count, "extended booleans");
    reader.align_to_even();
    const std::vector<std::int32_t> numbers =
        reader.integers(number_count, number_size, "extended numbers");
    const std::vector<std::int32_t> string_offsets =
        reader.integers(string_count, 2, "extended string offsets");
    // One name for each capability, in the order booleans, numbers, strings. With 1 boolean and 2
    // numbers, the first string's name is at index 3, which is why the loops below add the earlier
    // counts.
    const std::vector<std::int32_t> name_offsets =
        reader.integers(bool_count + number_count + string_count, 2, "extended name offsets");
    const std::string_view table = reader.take(table_size, "extended string table");

    // The names follow the last value in the table; their offsets count from there.
    std::vector<std::string> values(string_count);
    // Becomes the end of the furthest value, with its NUL counted. Values "ab" at 0 and "c" at 3
    // end at 3 and 5, so name offset 0 means byte 5 of the table. Taking the maximum makes the
    // order of the values irrelevant, and with no values the names start at 0.
    std::size_t names_start = 0;
    for (std::size_t i = 0; i < string_count; ++i) {
        if (string_offsets[i] >= 0) {
            values[i] = string_at(table, string_offsets[i]);
            names_start = std::max(
                names_start, static_cast<std::size_t>(string_offsets[i]) + values[i].size() + 1);
        }
    }
    const std::string_view name_table = table.substr(std::min(names_start, table.size()));
    auto name = [&](std::size_t i) { return string_at(name_table, name_offsets[i]); };

    for (std::size_t i = 0; i < bool_count; ++i) {
        // A boolean that is not set is still recorded, as false, whereas absent numbers and
        // strings get no entry at all. Assignment through [] also lets a named number or string
        // replace a standard one of the same name.
        info.booleans[name(i)] = bools[i] == 1;
    }
    for (std::size_t i = 0; i < number_count; ++i) {
        if (numbers[i] >= 0) {
            info.numbers[name(bool_count + i)] = numbers[i];
        }
    }
    for (std::size_t i = 0; i < string_count; ++i) {
        if (string_offsets[i] >= 0) {
            info.strings[name(bool_count + number_count + i)] = values[i];
        }
    }
}

}  // namespace

std::optional<int> TermInfo::number(std::string_view name) const {
    const auto found = numbers.find(name);
    if (found == numbers.end()) {
        return std::nullopt;
    }
    return found->second;
}

// The pointer leads into the map, so it lasts only while this TermInfo and that entry do. A null
// result means absent, which differs from a present but empty string.
const std::string* TermInfo::string(std::string_view name) const {
    const auto found = strings.find(name);
    return found == strings.end() ? nullptr : &found->second;
}

TermInfo parse_terminfo(std::string_view bytes) {
    Reader reader(bytes);
    const std::int32_t magic = reader.integer(2, "header");
    std::size_t number_size = 0;
    // The magic number settles only the width of the numbers; string offsets take two bytes either
    // way.
    if (magic == k_magic_legacy) {
        number_size = 2;
    } else if (magic == k_magic_extended_numbers) {
        number_size = 4;
    } else {
        throw TermInfoError("not a compiled terminal description (bad magic number)");
    }
    const std::size_t names_size = reader.count("names size");
    const std::size_t bool_count = reader.count("boolean count");
    const std::size_t number_count = reader.count("number count");
    const std::size_t string_count = reader.count("string count");
    const std::size_t table_size = reader.count("string table size");

    TermInfo info;
    std::string_view names = reader.take(names_size, "names");
    // Drops the terminating NUL and whatever follows it; without a NUL, the whole section is kept.
    names = names.substr(0, names.find('\0'));
    info.names = split_names(names);

    // Standard booleans are passed over, not stored, so `booleans` holds user-defined ones only.
    // They still have to be taken, since their count decides whether a padding byte follows.
    reader.take(bool_count, "booleans");
    reader.align_to_even();
    const std::vector<std::int32_t> numbers = reader.integers(number_count, number_size, "numbers");
    const std::vector<std::int32_t> string_offsets =
        reader.integers(string_count, 2, "string offsets");
    const std::string_view table = reader.take(table_size, "string table");

    for (const IndexedName& standard : k_standard_numbers) {
        // A description may list fewer numbers than the fixed order has, so the place is checked
        // before it is used. With 13 numbers the last index is 12, and "colors" at 13 counts as
        // absent.
        if (standard.index < numbers.size() && numbers[standard.index] >= 0) {
            info.numbers.emplace(standard.name, numbers[standard.index]);
        }
    }
    // Every string is read, so that a broken table shows even in capabilities nobody asks for.
    std::vector<std::optional<std::string>> strings;
    for (const std::int32_t offset : string_offsets) {
        strings.push_back(offset >= 0 ? std::optional(string_at(table, offset)) : std::nullopt);
    }
    for (const IndexedName& standard : k_standard_strings) {
        if (standard.index < strings.size() && strings[standard.index]) {
            info.strings.emplace(standard.name, *strings[standard.index]);
        }
    }

    // A padding byte to an even offset comes only before a section of named capabilities; a
    // description without one may end at an odd offset.
    if (!reader.at_end()) {
        reader.align_to_even();
    }
    if (!reader.at_end()) {
        parse_extended(reader, number_size, info);
    }
    return info;
}

TermInfo read_terminfo(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        throw TermInfoError("cannot open terminal description " + path.string());
    }
    std::ostringstream contents;
    contents << file.rdbuf();
    if (file.bad()) {
        throw TermInfoError("cannot read terminal description " + path.string());
    }
    try {
        // The view is into `contents`, which outlives the call, and the result holds its own
        // copies of the strings. An empty file gets this far and fails in the parser as a
        // truncated header.
        return parse_terminfo(contents.view());
    } catch (const TermInfoError& error) {
        throw TermInfoError(path.string() + ": " + error.what());
    }
}

std::vector<std::filesystem::path> terminfo_search_dirs(const EnvLookup& env) {
    std::vector<std::filesystem::path> dirs;
    if (const auto terminfo = env("TERMINFO")) {
        dirs.emplace_back(*terminfo);
    }
    if (const auto terminfo_dirs = env("TERMINFO_DIRS")) {
        std::string_view rest = *terminfo_dirs;
        while (true) {
            const std::size_t colon = rest.find(':');
            const std::string_view dir = rest.substr(0, colon);
            // Splitting keeps empty elements, so "/a::/b" gives /a, /usr/share/terminfo and /b,
            // and a variable that is set but empty gives the default directory alone.
            dirs.emplace_back(dir.empty() ? std::string_view("/usr/share/terminfo") : dir);
            if (colon == std::string_view::npos) {
                break;
            }
            rest.remove_prefix(colon + 1);
        }
    } else {
        if (const auto home = env("HOME")) {
            dirs.push_back(std::filesystem::path(*home) / ".terminfo");
        }
        for (const char* dir : {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo",
                                "/boot/system/data/terminfo"}) {
            dirs.emplace_back(dir);
        }
    }
    return dirs;
}

std::optional<std::filesystem::path> find_terminfo(std::string_view term, const EnvLookup& env) {
    if (term.empty()) {
        return std::nullopt;
    }
    static constexpr char k_hex[] = "0123456789abcdef";
    // Unsigned, so that a first byte of 0x80 or more does not turn into a negative index into
    // k_hex. For 'x', 0x78, the two halves 7 and 8 give "78".
    const auto first = static_cast<unsigned char>(term.front());
    const std::string by_char(1, term.front());
    const std::string by_hex{k_hex[first >> 4], k_hex[first & 0xF]};
    for (const std::filesystem::path& dir : terminfo_search_dirs(env)) {
        for (const std::string& subdir : {by_char, by_hex}) {
            std::filesystem::path candidate = dir / subdir / term;
            // A place that cannot be examined holds no description for us; the search goes on.
            std::error_code error;
            // Symbolic links are followed, so an alias that links to another description is found
            // as well. Both subdirectories of one directory are tried before the next directory,
            // which keeps the search order decisive.
            if (std::filesystem::is_regular_file(candidate, error)) {
                return candidate;
            }
        }
    }
    return std::nullopt;
}

}  // namespace runner::format
