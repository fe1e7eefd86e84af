#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "platform/arguments.h"
#include "platform/standard_streams.h"
#include "vesk/cli.h"
#include "vesk/context.h"
#include "vesk/error.h"

int main(int argc, char** argv) {
    platform::use_binary_standard_streams();
    std::vector<std::string> words = platform::utf8_arguments(argc, argv);
    words.erase(words.begin());
    vesk::Context context{vesk::kvr_home_from_environment(), vesk::non_empty_env("VESK_SESSION_ID"),
                          std::cin, std::cout, std::cerr};
    try {
        return vesk::run_cli(words, context);
    } catch (const vesk::Error& error) {
        std::cout.flush();
        std::cerr << error.what() << '\n';
        return error.exit_code();
    } catch (const std::exception& error) {
        std::cout.flush();
        std::cerr << "vesk: " << error.what() << '\n';
        return vesk::k_exit_error;
    }
}
