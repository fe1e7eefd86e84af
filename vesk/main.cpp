#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "vesk/cli.h"
#include "vesk/context.h"
#include "vesk/error.h"

int main(int argc, char** argv) {
    const std::vector<std::string> words(argv + 1, argv + argc);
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
