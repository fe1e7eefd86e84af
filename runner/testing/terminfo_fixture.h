// Compiled capability descriptions written by the tests themselves, and a scratch directory to
// put them in.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace runner::testing {

// Builds the bytes of a compiled description: header, names, booleans, numbers (16 or 32 bits),
// string offsets and table, then optionally the section of named capabilities.
struct CompiledTermInfo {
    // Names for the same terminal are separated by "|"; bytes() adds the closing null.
    std::string names = "test-term|test terminal";
    std::vector<std::int8_t> booleans;
    std::vector<std::int32_t> numbers;           // -1: absent
    std::map<std::size_t, std::string> strings;  // by standard index; the others are absent
    // Changes the first header word and the width of all numbers, the named ones included; string
    // offsets stay at 16 bits.
    bool wide_numbers = false;

    // Capabilities that carry their own names. A string without a value is still listed by name,
    // with offset -1.
    struct Extended {
        std::vector<std::pair<std::string, bool>> booleans;
        std::vector<std::pair<std::string, std::int32_t>> numbers;
        std::vector<std::pair<std::string, std::optional<std::string>>> strings;
    };
    std::optional<Extended> extended;

    // The places of the standard capabilities the terminal uses.
    static constexpr std::size_t colors = 13;
    static constexpr std::size_t bold = 27;
    static constexpr std::size_t sgr0 = 39;
    static constexpr std::size_t sgr = 131;
    static constexpr std::size_t op = 297;
    static constexpr std::size_t setaf = 359;
    static constexpr std::size_t setab = 360;

    // Lays out the parts in the fixed order a reader expects, since only the counts in the header
    // tell where each part begins.
    std::string bytes() const {
        std::string out;
        // The map is sorted, so its last key is the highest index. With setaf alone the count is
        // 360, and the 359 places before it stay at -1.
        const std::size_t string_count = strings.empty() ? 0 : strings.rbegin()->first + 1;
        std::string table;
        std::vector<std::int32_t> offsets(string_count, -1);
        for (const auto& [index, value] : strings) {
            // The offset is taken before the value is added: "ab" and then "c" get 0 and 3,
            // counting the null after "ab".
            offsets[index] = static_cast<std::int32_t>(table.size());
            table += value + '\0';
        }
        // The first word tells a reader the width of the numbers; low byte first, 0432 comes out
        // as 1A 01.
        put(out, wide_numbers ? 01036 : 0432, 2);
        put(out, names.size() + 1, 2);
        put(out, booleans.size(), 2);
        put(out, numbers.size(), 2);
        put(out, string_count, 2);
        put(out, table.size(), 2);
        out += names + '\0';
        for (const std::int8_t value : booleans) {
            out += static_cast<char>(value);
        }
        // Numbers must begin at an even offset. The 12 header bytes and the 24 of the default
        // names are even, so one boolean makes 37 and one null is added.
        pad(out);
        for (const std::int32_t value : numbers) {
            put(out, value, wide_numbers ? 4 : 2);
        }
        for (const std::int32_t offset : offsets) {
            put(out, offset, 2);
        }
        out += table;
        if (extended) {
            // The string table may have an odd length, and the extended section has to begin at an
            // even offset too.
            pad(out);
            append_extended(out);
        }
        return out;
    }

  private:
    // Writes the low `size` bytes of the value, lowest first. A value of -1 in two bytes becomes
    // FF FF, the mark for absent; higher bits that do not fit are dropped.
    static void put(std::string& out, std::int64_t value, int size) {
        for (int i = 0; i < size; ++i) {
            out += static_cast<char>((value >> (8 * i)) & 0xFF);
        }
    }
    static void pad(std::string& out) {
        if (out.size() % 2 != 0) {
            out += '\0';
        }
    }

    // Call only when `extended` holds a value, with `out` already padded to an even length.
    void append_extended(std::string& out) const {
        const Extended& ext = *extended;
        std::string values;
        std::vector<std::int32_t> value_offsets;
        std::size_t present = 0;
        for (const auto& [name, value] : ext.strings) {
            value_offsets.push_back(value ? static_cast<std::int32_t>(values.size()) : -1);
            if (value) {
                values += *value + '\0';
                ++present;
            }
        }
        std::string name_table;
        std::vector<std::int32_t> name_offsets;
        auto add_name = [&](const std::string& name) {
            // Name offsets count from the start of the name table, not from the values that
            // precede it.
            name_offsets.push_back(static_cast<std::int32_t>(name_table.size()));
            name_table += name + '\0';
        };
        // Names go in as booleans, numbers, strings, the order of the values, because position
        // alone ties a name to its value.
        for (const auto& entry : ext.booleans)
            add_name(entry.first);
        for (const auto& entry : ext.numbers)
            add_name(entry.first);
        for (const auto& entry : ext.strings)
            add_name(entry.first);

        put(out, ext.booleans.size(), 2);
        put(out, ext.numbers.size(), 2);
        put(out, ext.strings.size(), 2);
        // Counts the strings really in the table: one boolean, one present string and one absent
        // string give 1 value and 3 names, so 4.
        put(out, present + name_offsets.size(), 2);
        put(out, values.size() + name_table.size(), 2);
        for (const auto& entry : ext.booleans) {
            out += entry.second ? '\1' : '\0';
        }
        pad(out);
        for (const auto& entry : ext.numbers) {
            put(out, entry.second, wide_numbers ? 4 : 2);
        }
        for (const std::int32_t offset : value_offsets) {
            put(out, offset, 2);
        }
        for (const std::int32_t offset : name_offsets) {
            put(out, offset, 2);
        }
        out += values + name_table;
    }
};

// A fresh directory under the system's temporary directory, removed with its contents.
class ScratchDir {
  public:
    ScratchDir() {
        std::random_device seed;
        std::mt19937_64 random(seed());
        path_ =
            std::filesystem::temp_directory_path() / ("format_human_" + std::to_string(random()));
        std::filesystem::create_directory(path_);
    }
    ~ScratchDir() {
        // The overload with an error code reports failure without throwing, which a destructor
        // must not do.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    // A copy would remove the directory while the other object still uses it.
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return path_; }

    // Writes `bytes` at `relative`, creating the directories on the way.
    std::filesystem::path write(const std::filesystem::path& relative,
                                const std::string& bytes) const {
        // `relative` must not be absolute, as the operator would then discard the scratch path.
        const std::filesystem::path file = path_ / relative;
        std::filesystem::create_directories(file.parent_path());
        // Binary mode keeps the bytes as given, and the temporary stream closes at the end of the
        // statement, so the file is complete on return.
        std::ofstream(file, std::ios::binary) << bytes;
        return file;
    }

  private:
    std::filesystem::path path_;
};

// An environment lookup over a fixed table.
inline auto fake_env(std::map<std::string, std::string, std::less<>> variables) {
    // The lookup owns its table and can outlive the caller's. The transparent comparison finds a
    // string_view without building a string, and a variable set to an empty text differs from a
    // missing one.
    return [variables = std::move(variables)](std::string_view name) -> std::optional<std::string> {
        const auto found = variables.find(name);
        if (found == variables.end()) {
            return std::nullopt;
        }
        return found->second;
    };
}

}  // namespace runner::testing
