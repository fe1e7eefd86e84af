// POSIX without elfutils: a frame is named by the loaded module that holds it (dl_iterate_phdr)
// and by the function of that module's own symbol table that holds the call. Source lines would
// need a reader of the DWARF line tables, which only libdw provides here, so frames have none.
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/backtrace.h"
#include "platform/backtrace_posix.h"

namespace platform {
namespace {

#if UINTPTR_MAX == UINT64_MAX
constexpr unsigned char k_native_class = ELFCLASS64;
#else
constexpr unsigned char k_native_class = ELFCLASS32;
#endif

struct LoadedModule {
    std::filesystem::path file;
    std::string name;
    std::uintptr_t load_bias = 0;  // what was added to the file's addresses when it was loaded
    std::uintptr_t start = 0;      // its lowest loaded address
};

struct ModuleSearch {
    std::uintptr_t address = 0;
    std::optional<LoadedModule> found;
};

int match_module(dl_phdr_info* info, std::size_t, void* search_pointer) {
    auto& search = *static_cast<ModuleSearch*>(search_pointer);
    bool holds = false;
    std::uintptr_t start = UINTPTR_MAX;
    for (ElfW(Half) index = 0; index < info->dlpi_phnum; ++index) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[index];
        if (segment.p_type != PT_LOAD) {
            continue;
        }
        const std::uintptr_t low = info->dlpi_addr + segment.p_vaddr;
        start = std::min(start, low);
        holds = holds || (search.address >= low && search.address - low < segment.p_memsz);
    }
    if (!holds) {
        return 0;
    }
    // The program itself is listed first, without a name.
    if (info->dlpi_name == nullptr || info->dlpi_name[0] == '\0') {
        const std::filesystem::path program = "/proc/self/exe";
        std::error_code error;
        const std::filesystem::path target = std::filesystem::read_symlink(program, error);
        search.found =
            LoadedModule{program, error ? "" : target.filename().string(), info->dlpi_addr, start};
    } else {
        const std::filesystem::path library = info->dlpi_name;
        search.found = LoadedModule{library, library.filename().string(), info->dlpi_addr, start};
    }
    return 1;
}

std::optional<LoadedModule> module_holding(std::uintptr_t address) {
    ModuleSearch search{address, std::nullopt};
    dl_iterate_phdr(&match_module, &search);
    return search.found;
}

class FileReader {
  public:
    explicit FileReader(const std::filesystem::path& path)
        : descriptor_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;
    ~FileReader() {
        if (descriptor_ >= 0) {
            ::close(descriptor_);
        }
    }

    // Reads `count` objects of `T` at `offset`; nothing when the file cannot give them all.
    template <typename T>
    std::optional<std::vector<T>> read(std::uint64_t offset, std::size_t count) const {
        std::vector<T> items(count);
        auto* bytes = reinterpret_cast<char*>(items.data());
        std::size_t done = 0;
        const std::size_t size = count * sizeof(T);
        while (descriptor_ >= 0 && done < size) {
            const ssize_t got =
                ::pread(descriptor_, bytes + done, size - done, static_cast<off_t>(offset + done));
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0) {
                return std::nullopt;
            }
            done += static_cast<std::size_t>(got);
        }
        return done == size ? std::optional(std::move(items)) : std::nullopt;
    }

  private:
    int descriptor_;
};

struct FunctionSymbol {
    std::uintptr_t start = 0;
    std::uintptr_t size = 0;
    std::string name;
};

// The functions of a module's full symbol table, or of its dynamic one when the full one was
// stripped; none when the file cannot be read as an ELF file of this machine's class.
std::vector<FunctionSymbol> read_function_symbols(const std::filesystem::path& file) {
    const FileReader reader(file);
    const auto header = reader.read<ElfW(Ehdr)>(0, 1);
    if (!header || !std::equal(ELFMAG, ELFMAG + SELFMAG, header->front().e_ident) ||
        header->front().e_ident[EI_CLASS] != k_native_class ||
        header->front().e_shentsize != sizeof(ElfW(Shdr))) {
        return {};
    }
    const auto sections = reader.read<ElfW(Shdr)>(header->front().e_shoff, header->front().e_shnum);
    if (!sections) {
        return {};
    }
    const auto table_of_type = [&](ElfW(Word) type) {
        return std::find_if(sections->begin(), sections->end(),
                            [type](const ElfW(Shdr) & section) { return section.sh_type == type; });
    };
    auto table = table_of_type(SHT_SYMTAB);
    if (table == sections->end()) {
        table = table_of_type(SHT_DYNSYM);
    }
    if (table == sections->end() || table->sh_link >= sections->size()) {
        return {};
    }
    const ElfW(Shdr)& names_section = (*sections)[table->sh_link];
    const auto symbols =
        reader.read<ElfW(Sym)>(table->sh_offset, table->sh_size / sizeof(ElfW(Sym)));
    const auto names = reader.read<char>(names_section.sh_offset, names_section.sh_size);
    if (!symbols || !names) {
        return {};
    }
    std::vector<FunctionSymbol> functions;
    for (const ElfW(Sym) & symbol : *symbols) {
        const auto type = ELF64_ST_TYPE(symbol.st_info);
        if ((type == STT_FUNC || type == STT_GNU_IFUNC) && symbol.st_size > 0 &&
            symbol.st_name < names->size()) {
            const char* name = names->data() + symbol.st_name;
            functions.push_back({symbol.st_value, symbol.st_size,
                                 std::string(name, strnlen(name, names->size() - symbol.st_name))});
        }
    }
    return functions;
}

class FrameNamer {
  public:
    StackFrame describe(std::uintptr_t return_address) {
        StackFrame frame;
        // A return address may already belong to the next function; the call is one byte
        // before it.
        const std::uintptr_t call = return_address - 1;
        const std::optional<LoadedModule> module = module_holding(call);
        if (!module) {
            frame.module_offset = return_address;
            return frame;
        }
        frame.module = module->name;
        frame.module_offset = return_address - module->start;
        const std::uintptr_t file_address = call - module->load_bias;
        for (const FunctionSymbol& function : functions_of(module->file)) {
            if (file_address >= function.start && file_address - function.start < function.size) {
                frame.function = demangle(function.name.c_str());
                break;
            }
        }
        return frame;
    }

  private:
    const std::vector<FunctionSymbol>& functions_of(const std::filesystem::path& file) {
        auto known = functions_.find(file);
        if (known == functions_.end()) {
            known = functions_.emplace(file, read_function_symbols(file)).first;
        }
        return known->second;
    }

    std::map<std::filesystem::path, std::vector<FunctionSymbol>> functions_;
};

}  // namespace

std::vector<StackFrame> describe_stack_trace(const StackTrace& trace) {
    FrameNamer namer;
    std::vector<StackFrame> frames;
    frames.reserve(trace.return_addresses.size());
    for (const std::uintptr_t address : trace.return_addresses) {
        frames.push_back(namer.describe(address));
    }
    return frames;
}

}  // namespace platform
