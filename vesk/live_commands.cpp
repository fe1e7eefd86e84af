// live commune, live psyche-download, live signoff: the shared board of the live agents.
//
// Communing posts an entry to <KVR_HOME>/commune, readable by every perch; a perch downloads
// the entries it has not seen yet, and remembers the newest one it saw in its psyche_cursor.
#include <algorithm>
#include <ostream>
#include <vector>

#include "vesk/commands.h"
#include "vesk/error.h"
#include "vesk/files.h"
#include "vesk/identity.h"
#include "vesk/message.h"
#include "vesk/perch_id.h"

namespace vesk {

namespace fs = std::filesystem;

namespace {

// Tells finished entries from other names on the board, such as the tmp directory beside them.
constexpr std::string_view k_entry_suffix = ".entry";

fs::path board(const Store& store) {
    return store.kvr_home() / "commune";
}

// The acting perch: the operand when given, else the session's perch. It must exist.
std::string acting_perch(const Context& context, const Invocation& invocation,
                         std::string_view hint) {
    const Store store = context.store();
    std::string id;
    if (const std::string* given = invocation.operand(0)) {
        // A given ID is checked before it is used to look anything up.
        check_perch_id(*given);
        id = *given;
    } else {
        id = resolve_own_perch(store, context.session_id, hint);
    }
    if (!store.perch_exists(id)) {
        throw no_perch_error(id);
    }
    return id;
}

// Returns the names that sort after cursor, oldest first. Names from unique_name begin with a
// 20-digit time, so text order is time order: with the cursor on the second of three entries, only
// the third is returned. An empty cursor yields the whole board.
std::vector<std::string> entries_after(const fs::path& dir, const std::string& cursor) {
    std::vector<std::string> names;
    const auto entries = entries_of(dir, "read the commune");
    // A board that does not exist reads as an empty one, since run_live_commune creates it on
    // first use.
    if (!entries) {
        return names;
    }
    for (const platform::DirectoryEntry& entry : *entries) {
        std::string name = utf8_of(entry.name);
        if (name.ends_with(k_entry_suffix) && name > cursor) {
            names.push_back(std::move(name));
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

int run_live_commune(Context& context, const Invocation& invocation) {
    const std::string id =
        acting_perch(context, invocation, "Name your perch: vesk live commune ID");
    const fs::path dir = board(context.store());
    // Creates the board as well, being the parent of tmp. Scratch inside the board keeps both ends
    // of the rename together, as write_file_atomically needs one volume.
    make_directories(dir / "tmp");
    write_file_atomically(dir / "tmp", dir / unique_name(k_entry_suffix),
                          encode_message(Message{id, context.read_body()}));
    context.err << "COMMUNED:" << id << '\n';
    return 0;
}

int run_live_psyche_download(Context& context, const Invocation& invocation) {
    const std::string id =
        acting_perch(context, invocation, "Name your perch: vesk live psyche-download ID");
    const Store store = context.store();
    const fs::path cursor_file = store.perch_dir(id) / "psyche_cursor";
    std::string cursor;
    // A missing file means a first download, which starts from an empty cursor. A file that is
    // there but cannot be read throws, rather than handing out the whole board again.
    if (kind_of(cursor_file) != platform::PathKind::missing) {
        cursor = read_file(cursor_file);
    }
    const fs::path dir = board(store);
    const std::vector<std::string> names = entries_after(dir, cursor);
    for (const std::string& name : names) {
        context.out << handout_text(decode_message(read_file(dir / path_from_utf8(name))));
    }
    // The flush comes before the cursor moves: if output failed after that, the entries would
    // count as seen without having been shown. If the cursor write fails instead, the next
    // download repeats them.
    context.out.flush();
    if (!context.out) {
        throw Error("vesk: cannot write to standard output");
    }
    // The names are sorted, so the last is the newest. With nothing new the cursor file stays as
    // it is.
    if (!names.empty()) {
        make_directories(store.scratch(id));
        write_file_atomically(store.scratch(id), cursor_file, names.back());
    }
    context.err << "DOWNLOADED:" << id << ':' << names.size() << '\n';
    return 0;
}

int run_live_signoff(Context& context, const Invocation& invocation) {
    const std::string* value = invocation.operand(0);
    // Checked before any perch is looked up, so a wrong word changes nothing. A missing value acts
    // like false.
    if (value != nullptr && *value != "true" && *value != "false") {
        throw usage_error("the value after signoff must be true or false, not " + printable(*value),
                          invocation.synopsis);
    }
    const bool leave = value != nullptr && *value == "true";
    const Store store = context.store();
    // The operand here is the true or false value and not an ID, so the perch can only come from
    // the session.
    const std::string id = resolve_own_perch(
        store, context.session_id,
        "signoff acts for the perch of your session: set VESK_SESSION_ID to that session");
    if (leave) {
        store.remove_perch(id);
    } else {
        // Keeps the other fields, so the session id still leads to this perch and a second signoff
        // finds it again. The empty record covers one that vanished after the lookup.
        PerchRecord record = store.read_record(id).value_or(PerchRecord{});
        record.vesk_id = id;
        record.state = k_state_signed_off;
        store.write_record(record);
    }
    context.err << "SIGNED_OFF:" << id << '\n';
    return 0;
}

}  // namespace vesk
