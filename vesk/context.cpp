/*
 * Finds the state directory from the environment and gives commands their store and message body,
 * with a missing home reported only once a command asks for the store.
 */
#include "vesk/context.h"

#include <istream>
#include <iterator>

#include "platform/environment.h"
#include "vesk/error.h"
#include "vesk/files.h"

namespace vesk {

Store Context::store() const {
    if (!kvr_home) {
        throw Error("vesk: cannot find the state directory: set KVR_HOME, HOME or USERPROFILE");
    }
    return Store(*kvr_home);
}

std::string Context::read_body() const {
    std::string body{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // The iterators stop alike at the end of input and at a failure; bad() tells a broken read
    // from an empty body.
    if (in.bad()) {
        throw Error("vesk: cannot read the message from standard input");
    }
    return body;
}

std::optional<std::string> non_empty_env(const char* name) {
    std::optional<std::string> value = platform::get_env(name);
    if (value && value->empty()) {
        return std::nullopt;
    }
    return value;
}

std::optional<std::filesystem::path> kvr_home_from_environment() {
    if (const auto kvr_home = non_empty_env("KVR_HOME")) {
        return path_from_utf8(*kvr_home);
    }
    // An empty HOME counts as unset, so USERPROFILE still gets its turn.
    for (const char* name : {"HOME", "USERPROFILE"}) {
        if (const auto home = non_empty_env(name)) {
            return path_from_utf8(*home) / ".kvr";
        }
    }
    return std::nullopt;
}

}  // namespace vesk
