// What a command runs with: where the state lives, who the caller is, and its three streams.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>

#include "vesk/store.h"

namespace vesk {

struct Context {
    // Where the state lives; nullopt when the environment names no home.
    std::optional<std::filesystem::path> kvr_home;
    // VESK_SESSION_ID when set and not empty.
    std::optional<std::string> session_id;
    std::istream& in;
    std::ostream& out;
    std::ostream& err;

    // The store under kvr_home. Throws Error when there is no home.
    Store store() const;
    // Everything on standard input, bytes unchanged.
    std::string read_body() const;
};

// The value of an environment variable, or nullopt when it is unset or empty.
std::optional<std::string> non_empty_env(const char* name);

// KVR_HOME when set and not empty, else HOME or USERPROFILE joined with ".kvr".
std::optional<std::filesystem::path> kvr_home_from_environment();

}  // namespace vesk
