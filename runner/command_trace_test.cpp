#include "runner/command_trace.h"

#include <string>

#include <gtest/gtest.h>

namespace runner {
namespace {

struct QuoteCase {
    std::string text;
    std::string posix;
    std::string cmd;
};

// Each text as one word of a POSIX shell line and one argument of a cmd.exe line.
TEST(CommandTrace, QuotesOneWord) {
    const QuoteCase cases[] = {
        {"deliver", "deliver", "deliver"},
        {"/tmp/.tmpAb12/.kvr", "/tmp/.tmpAb12/.kvr", "/tmp/.tmpAb12/.kvr"},
        {"", "''", "\"\""},
        {"hello world", "'hello world'", "\"hello world\""},
        {"it's", "'it'\\''s'", "it's"},
        {"$HOME", "'$HOME'", "$HOME"},
        {"a&b", "'a&b'", "\"a&b\""},
        {"say \"hi\"", "'say \"hi\"'", "\"say \\\"hi\\\"\""},
        {"C:\\R&D tools\\", "'C:\\R&D tools\\'", "\"C:\\R&D tools\\\\\""},
        {"a\\\"b", "'a\\\"b'", "\"a\\\\\\\"b\""},
        {"--all", "--all", "--all"},
        {"x=1", "x=1", "\"x=1\""},
        // A line feed ends a cmd.exe line wherever it stands; quoting cannot help.
        {"line\nfeed", "'line\nfeed'", "line\nfeed"},
    };
    for (const QuoteCase& c : cases) {
        EXPECT_EQ(posix_shell_quote(c.text), c.posix) << c.text;
        EXPECT_EQ(cmd_quote(c.text), c.cmd) << c.text;
    }
}

struct LineCase {
    const char* what;
    platform::Command command;
    std::optional<std::string> input;
    std::string posix;
    std::string cmd;
};

TEST(CommandTrace, RepeatLineCarriesEnvironmentArgumentsAndInput) {
    const LineCase cases[] = {
        {"no changes, no input",
         platform::Command("/bin/vesk").arg("list").stdin_mode(platform::Stdio::piped),
         std::nullopt, "/bin/vesk list < /dev/null", "/bin/vesk list <nul"},
        // A receiver reads the standard input of the suite, and the pasted line the shell's.
        {"standard input inherited",
         platform::Command("/bin/vesk").arg("poll").env("HOME", "/tmp/h"), std::nullopt,
         "env HOME=/tmp/h /bin/vesk poll", "set \"HOME=/tmp/h\" & /bin/vesk poll"},
        {"settings and a removal, input",
         platform::Command("/opt/my tools/vesk")
             .env("HOME", "/tmp/h")
             .env("KVR_HOME", "/tmp/h/.kvr")
             .env_remove("VESK_SESSION_ID")
             .arg("deliver")
             .arg("recvr"),
         std::string("it's 100%\n\\ok\x01\xc3\xa9"),
         "printf 'it'\\''s 100%%\\n\\\\ok\\001\\303\\251' | env -u VESK_SESSION_ID HOME=/tmp/h "
         "KVR_HOME=/tmp/h/.kvr '/opt/my tools/vesk' deliver recvr",
         "set \"HOME=/tmp/h\" & set \"KVR_HOME=/tmp/h/.kvr\" & set \"VESK_SESSION_ID=\" & "
         "\"/opt/my tools/vesk\" deliver recvr"},
        // env reads every removal before the settings, so only the last change of a name counts.
        {"a name changed twice, empty input",
         platform::Command("vesk")
             .env_remove("A")
             .env("A", "a b")
             .env("B", "1")
             .env_remove("B")
             .stdin_mode(platform::Stdio::piped),
         std::string(), "env -u B 'A=a b' vesk < /dev/null",
         "set \"A=\" & set \"A=a b\" & set \"B=1\" & set \"B=\" & vesk <nul"},
        // printf would read a leading - as an option, env a program holding = as an assignment.
        {"input beginning with -, a program holding =",
         platform::Command("/opt/a=b/vesk").env("HOME", "/tmp/h").arg("deliver").arg("x"),
         std::string("-n hello"),
         "printf '\\055n hello' | env HOME=/tmp/h /bin/sh -c 'exec \"$0\" \"$@\"' /opt/a=b/vesk "
         "deliver x",
         "set \"HOME=/tmp/h\" & \"/opt/a=b/vesk\" deliver x"},
        // env reads options up to its first operand, whether a setting or the program.
        {"a setting whose name begins with -",
         platform::Command("vesk").env_remove("A").env("-i", "v").arg("list").stdin_mode(
             platform::Stdio::piped),
         std::nullopt, "env -u A -- -i=v vesk list < /dev/null",
         "set \"A=\" & set \"-i=v\" & vesk list <nul"},
        {"a program that begins with - after a removal",
         platform::Command("-x").env_remove("A").arg("list").stdin_mode(platform::Stdio::piped),
         std::nullopt, "env -u A -- -x list < /dev/null", "set \"A=\" & -x list <nul"},
        // Quoted, cmd takes & | < > ^ ( ) as they stand.
        {"cmd's operators in quotes",
         platform::Command("vesk").arg("a&b|c<d>e^f(g)h!").stdin_mode(platform::Stdio::null),
         std::nullopt, "vesk 'a&b|c<d>e^f(g)h!' < /dev/null", "vesk \"a&b|c<d>e^f(g)h!\" <nul"},
    };
    for (const LineCase& c : cases) {
        EXPECT_EQ(repeat_line(c.command, c.input, platform::Shell::posix), c.posix) << c.what;
        EXPECT_EQ(repeat_line(c.command, c.input, platform::Shell::cmd), c.cmd) << c.what;
    }
}

struct RefusedCase {
    const char* what;
    platform::Command command;
    std::string cmd;
};

// What cmd would misread is never put on a line that looks pasteable: the line says why and
// shows the run with every text inert (pasted anyway, cmd runs only the unknown command
// `cannot`).
TEST(CommandTrace, RefusesACmdLineThatWouldRunSomethingElse) {
    const std::string program = "C:\\R&D tools\\vesk.exe";
    const RefusedCase cases[] = {
        {"a double quote in an argument",
         platform::Command(program).arg("deliver").arg("a\"&echo INJECTED&\"b"),
         "cannot be pasted into cmd, argument 2 holds a double quote; escaped: "
         "\"C:\\\\R&D tools\\\\vesk.exe\" \"deliver\" \"a\\x22&echo INJECTED&\\x22b\""},
        {"a double quote in an environment value",
         platform::Command(program)
             .env("HOME", "C:\\h")
             .env("X", "x\" & echo INJECTED & \"")
             .env_remove("VESK_SESSION_ID"),
         "cannot be pasted into cmd, environment change 2 holds a double quote; escaped: set "
         "\"HOME=C:\\\\h\"; set \"X=x\\x22 & echo INJECTED & \\x22\"; set \"VESK_SESSION_ID=\"; "
         "\"C:\\\\R&D tools\\\\vesk.exe\""},
        {"a percent sign in an argument", platform::Command("vesk").arg("%PATH%"),
         "cannot be pasted into cmd, argument 1 holds a percent sign; escaped: \"vesk\" "
         "\"\\x25PATH\\x25\""},
        {"a percent sign in the program", platform::Command("C:\\100%\\vesk.exe").arg("list"),
         "cannot be pasted into cmd, the program holds a percent sign; escaped: "
         "\"C:\\\\100\\x25\\\\vesk.exe\" \"list\""},
        {"a line break in an argument", platform::Command("vesk").arg("a\r\n&echo INJECTED"),
         "cannot be pasted into cmd, argument 1 holds a control character; escaped: \"vesk\" "
         "\"a\\x0d\\x0a&echo INJECTED\""},
    };
    for (const RefusedCase& c : cases) {
        EXPECT_EQ(repeat_line(c.command, std::nullopt, platform::Shell::cmd), c.cmd) << c.what;
    }
}

struct ShownCase {
    std::string bytes;
    std::size_t limit;
    std::string shown;
};

TEST(CommandTrace, ShowsBytesEscapedAndCut) {
    const ShownCase cases[] = {
        {"", 10, "\"\""},
        {"SENT:recvr\n", 100, "\"SENT:recvr\\n\""},
        {"tab\there\r\n\"q\" \\", 100, "\"tab\\there\\r\\n\\\"q\\\" \\\\\""},
        {std::string("nul\0bel\a\x7f", 9), 100, "\"nul\\x00bel\\x07\\x7f\""},
        // Valid UTF-8 stays; a lone continuation byte, a truncated sequence and an overlong
        // form are escaped byte by byte.
        {"caf\xc3\xa9 \xe2\x82\xac", 100, "\"caf\xc3\xa9 \xe2\x82\xac\""},
        {"\x80 \xe2\x82 \xc0\xaf", 100, "\"\\x80 \\xe2\\x82 \\xc0\\xaf\""},
        {"abcdef", 4, "\"abcd\" (2 more bytes not shown)"},
        // A cut inside a sequence shows the bytes kept as they are.
        {"ab\xc3\xa9", 3, "\"ab\\xc3\" (1 more bytes not shown)"},
        {"abcd", 4, "\"abcd\""},
    };
    for (const ShownCase& c : cases) {
        EXPECT_EQ(shown_bytes(c.bytes, c.limit), c.shown) << c.bytes;
    }
}

TEST(CommandTrace, StreamsAreCutAtTheDocumentedLimit) {
    const std::string megabyte(1 << 20, 'x');
    EXPECT_EQ(shown_bytes(megabyte),
              '"' + std::string(4096, 'x') + "\" (1044480 more bytes not shown)");
}

}  // namespace
}  // namespace runner
