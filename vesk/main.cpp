/*
 * Builds the context from the environment and the standard streams, runs the command, and turns
 * the outcome into an exit code.
 */
#include <exception>
#include <iostream>

#include "platform/arguments.h"
#include "platform/standard_streams.h"
#include "vesk/cli.h"
#include "vesk/context.h"
#include "vesk/error.h"

int main(int argc, char** argv) {
    platform::use_binary_standard_streams();
    vesk::Context context{vesk::kvr_home_from_environment(), vesk::non_empty_env("VESK_SESSION_ID"),
                          std::cin, std::cout, std::cerr};
    try {
        const int exit_code =
            vesk::run_cli(vesk::command_words(platform::utf8_arguments(argc, argv)), context);
        // Output may still sit in the buffer, so a full disk can show up only here; without the
        // test the command would report success.
        if (!std::cout.flush()) {
            throw vesk::Error("vesk: cannot write to standard output");
        }
        return exit_code;
    } catch (const vesk::Error& error) {
        // Sends out what the command had already printed ahead of the error text.
        std::cout.flush();
        std::cerr << error.what() << '\n';
        return error.exit_code();
    } catch (const std::exception& error) {
        std::cout.flush();
        std::cerr << "vesk: " << error.what() << '\n';
        return vesk::k_exit_error;
    }
}
