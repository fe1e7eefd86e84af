// The command line of the built tool, run against a fresh home: exit codes and whole outputs.
#include <gtest/gtest.h>
#include <ostream>

#include <fstream>

#include "vesk/cli.h"
#include "vesk/files.h"
#include "vesk/test_home.h"

namespace vesk::test {
namespace {

namespace fs = std::filesystem;

// The program name is dropped when there is one; a program started with no arguments at all has
// no words.
TEST(CommandWords, DropOnlyTheProgramName) {
    using Words = std::vector<std::string>;
    // An argv with nothing in it and one that holds only a program name, even an empty one, both
    // come out as no words.
    EXPECT_EQ(command_words({}), Words{});
    EXPECT_EQ(command_words({""}), Words{});
    // The extra parentheses keep the comma inside Words{...} from splitting the macro's arguments.
    EXPECT_EQ(command_words({"vesk", "setup", "x"}), (Words{"setup", "x"}));
}

// One run of the tool. The defaults let a case spell out only what matters: {{"list"}} is
// arguments alone, {{"send", "you"}, "hi", "s1"} adds standard input and the caller's session. A
// session without input needs std::nullopt between them.
struct Step {
    std::vector<std::string> args;
    std::optional<std::string> input = std::nullopt;
    Session session = std::nullopt;
};

// One row of the table below. Its name ends the test's name, so it must be unique and hold only
// letters, digits and underscores. Both streams are compared byte for byte, final line feeds
// included.
struct ContractCase {
    const char* name;
    std::vector<Step> given;  // run first; their results are not looked at
    Step run;
    int exit_code;
    std::string out;
    std::string err;
};

// Test listings name a case by its name rather than by its bytes.
void PrintTo(const ContractCase& c, std::ostream* out) {
    *out << c.name;
}

// Must stay above k_contract: both are built at start-up in the order of their definitions, and
// several rows append to this text.
const std::string k_resolution_error = "vesk: Could not determine your perch: ";

// Reports go to standard error; here only list_perches fills standard output. That row sets up b
// before a and sends a two messages, one deferred, so it shows that the listing is sorted and that
// deferred messages count as pending: 2 for a, 0 for b. Rows that name no sender depend on the
// session: s1 with one perch resolves, while a session with no perch or with two is an error. In
// the last row a perch called true exists, yet signoff still asks for a session, because the word
// is read as its value, not as an id.
const ContractCase k_contract[] = {
    {"list_empty", {}, {{"list"}}, 0, "", "No vesks.\n"},
    {"list_perches",
     {{{"setup", "b"}},
      {{"setup", "a"}},
      {{"send", "a", "x"}, "1"},
      {{"send", "a", "x", "--deferred"}, "2"}},
     {{"list"}},
     0,
     "a\tlistener\t2 pending\nb\tlistener\t0 pending\n",
     ""},
    {"setup", {}, {{"setup", "testid"}}, 0, "", "READY:testid\n"},
    {"setup_again_keeps_going",
     {{{"setup", "testid"}}},
     {{"setup", "testid"}},
     0,
     "",
     "READY:testid\n"},
    {"stop_absent", {}, {{"stop", "nosuchid"}}, 0, "", "STOPPED:nosuchid\n"},
    {"stop_all_empty", {}, {{"stop", "--all"}}, 0, "", "STOPPED:all\n"},
    {"stop_all",
     {{{"setup", "b"}}, {{"setup", "a"}}},
     {{"stop", "--all"}},
     0,
     "",
     "STOPPED:a\nSTOPPED:b\nSTOPPED:all\n"},
    {"cleanup_session_without_session",
     {},
     {{"cleanup-session"}},
     0,
     "",
     "vesk: VESK_SESSION_ID is not set; no session to clean up\n"},
    {"session_resume_empty", {}, {{"session-resume"}}, 0, "", "No perches to resume.\n"},
    {"deliver",
     {{{"setup", "recvr"}}},
     {{"deliver", "recvr", "senderid"}, "hello world\n"},
     0,
     "",
     "SENT:recvr\n"},
    {"deliver_no_target",
     {},
     {{"deliver", "nosuchid", "fromid"}, "msg\n"},
     1,
     "",
     "NO_PERCH:nosuchid\nvesk: no perch named nosuchid (register it with: vesk setup nosuchid)\n"},
    {"send_deferred",
     {{{"setup", "parent"}}},
     {{"send", "parent", "notifier", "--deferred"}, "x"},
     0,
     "",
     "SENT:parent\n"},
    {"send_sender_from_session",
     {{{"setup", "me"}, std::nullopt, "s1"}, {{"setup", "you"}}},
     {{"send", "you"}, "hi", "s1"},
     0,
     "",
     "SENT:you\n"},
    {"reply",
     {{{"setup", "replier"}}, {{"setup", "target"}}, {{"deliver", "replier", "target"}, "orig\n"}},
     {{"reply", "target", "replier"}, "reply body\n"},
     0,
     "",
     "REPLIED:target\n"},
    {"reply_with_nothing_to_answer",
     {{{"setup", "replier"}}, {{"setup", "target"}}},
     {{"reply", "target", "replier"}, "reply body\n"},
     1,
     "",
     "NO_MESSAGES:replier\nvesk: target has sent replier nothing to reply to\n"},
    {"reply_to_sender_without_perch",
     {{{"setup", "replier"}}, {{"deliver", "replier", "gone"}, "orig\n"}},
     {{"reply", "gone", "replier"}, "reply body\n"},
     1,
     "",
     "NO_PERCH:gone\nvesk: no perch named gone (register it with: vesk setup gone)\n"},
    {"deliver_without_sender",
     {{{"setup", "targetid"}}},
     {{"deliver", "targetid"}, "test message\n"},
     1,
     "",
     k_resolution_error +
         "VESK_SESSION_ID is not set.\nvesk: Name the sender with: vesk send RECIPIENT SENDER\n"},
    {"deliver_sender_of_unknown_session",
     {{{"setup", "targetid"}}},
     {{"deliver", "targetid"}, "test message\n", "nobody"},
     1,
     "",
     k_resolution_error + "no perch is registered for session nobody.\n" +
         "vesk: Name the sender with: vesk send RECIPIENT SENDER\n"},
    {"send_sender_of_ambiguous_session",
     {{{"setup", "a"}, std::nullopt, "s"}, {{"setup", "b"}, std::nullopt, "s"}, {{"setup", "x"}}},
     {{"send", "x"}, "hi", "s"},
     1,
     "",
     k_resolution_error + "2 perches are registered for session s.\n" +
         "vesk: Name the sender: vesk send RECIPIENT SENDER\n"},
    {"send_without_sender",
     {},
     {{"send", "sometarget"}, "send body\n"},
     1,
     "",
     k_resolution_error + "VESK_SESSION_ID is not set.\nvesk: Name the sender: vesk send " +
         "RECIPIENT SENDER\n"},
    {"reply_without_own_id",
     {},
     {{"reply", "sometarget"}, "reply body\n"},
     1,
     "",
     k_resolution_error + "VESK_SESSION_ID is not set.\nvesk: Name your perch: vesk reply " +
         "RECIPIENT OWN_ID\n"},
    {"reboot_without_id",
     {},
     {{"reboot"}},
     1,
     "",
     k_resolution_error + "VESK_SESSION_ID is not set.\nvesk: Name the perch: vesk reboot ID\n"},
    {"reboot", {{{"setup", "me"}}}, {{"reboot", "me"}}, 0, "", "REBOOTED:me\n"},
    {"reboot_absent",
     {},
     {{"reboot", "me"}},
     1,
     "",
     "NO_PERCH:me\nvesk: no perch named me (register it with: vesk setup me)\n"},
    {"poll_absent_without_setup",
     {},
     {{"poll", "p", "--once"}},
     1,
     "",
     "NO_PERCH:p\nvesk: no perch named p (register it with: vesk setup p)\n"},
    {"live_commune_unknown_perch",
     {},
     {{"live", "commune", "hello"}, "world"},
     1,
     "",
     "NO_PERCH:hello\nvesk: no perch named hello (register it with: vesk setup hello)\n"},
    {"live_commune_named_perch",
     {{{"setup", "communer"}}},
     {{"live", "commune", "communer"}, "my commune message"},
     0,
     "",
     "COMMUNED:communer\n"},
    {"live_psyche_download_without_id",
     {},
     {{"live", "psyche-download"}},
     1,
     "",
     k_resolution_error + "VESK_SESSION_ID is not set.\nvesk: Name your perch: vesk live " +
         "psyche-download ID\n"},
    {"live_signoff_true_is_a_value",
     {{{"setup", "true"}}},
     {{"live", "signoff", "true"}},
     1,
     "",
     k_resolution_error + "VESK_SESSION_ID is not set.\nvesk: signoff acts for the perch of " +
         "your session: set VESK_SESSION_ID to that session\n"},
};

class Contract : public testing::TestWithParam<ContractCase> {};

TEST_P(Contract, ExitCodeAndWholeOutput) {
    const ContractCase& c = GetParam();
    TestHome home;
    // These results go unchecked, so a preparation that fails shows up only as a wrong result of
    // the run after it. Sharing one home is how their perches and messages reach that run.
    for (const Step& step : c.given) {
        home.run(step.args, step.input, step.session);
    }
    const platform::Output output = home.run(c.run.args, c.run.input, c.run.session);
    EXPECT_EQ(output.exit_code, c.exit_code);
    EXPECT_EQ(output.stdout_bytes, c.out);
    EXPECT_EQ(output.stderr_bytes, c.err);
}

// The lambda makes each row a test of its own name, such as
// Vesk/Contract.ExitCodeAndWholeOutput/list_empty, so that one row can be run alone.
INSTANTIATE_TEST_SUITE_P(Vesk, Contract, testing::ValuesIn(k_contract),
                         [](const auto& info) { return std::string(info.param.name); });

struct UsageCase {
    std::vector<std::string> args;
    std::string err;
};

// Only a command line the tool cannot understand is answered with usage, and with exit 2.
TEST(Usage, CommandLinesNotUnderstood) {
    // The closing line that usage_error gives its texts, plus the final line feed, which
    // Error::what() leaves out.
    const std::string more = "\n(vesk help lists every command)\n";
    const UsageCase cases[] = {
        {{}, "vesk: no command given\nusage: vesk COMMAND [OPERAND...]" + more},
        {{"bogus"}, "vesk: unknown command bogus\nusage: vesk COMMAND [OPERAND...]" + more},
        {{"setup"}, "vesk: missing operand\nusage: vesk setup ID" + more},
        {{"setup", "a", "b"}, "vesk: unexpected operand b\nusage: vesk setup ID" + more},
        {{"send", "a", "b", "--urgent"},
         "vesk: unknown option --urgent\nusage: vesk send RECIPIENT [SENDER] [--deferred] < BODY" +
             more},
        {{"stop"}, "vesk: missing operand\nusage: vesk stop ID | stop --all" + more},
        {{"stop", "a", "--all"},
         "vesk: --all stops every perch; give no ID with it\nusage: vesk stop ID | stop --all" +
             more},
        {{"live"},
         "vesk: missing live subcommand\nusage: vesk live commune|psyche-download|signoff ..." +
             more},
        {{"live", "dance"},
         "vesk: unknown command live dance\nusage: vesk COMMAND [OPERAND...]" + more},
        {{"live", "signoff", "maybe"},
         "vesk: the value after signoff must be true or false, not maybe\nusage: vesk live "
         "signoff [true|false]" +
             more},
    };
    TestHome home;
    for (const UsageCase& c : cases) {
        const platform::Output output = home.run(c.args);
        EXPECT_EQ(output.exit_code, 2) << c.err;
        EXPECT_EQ(output.stderr_bytes, c.err);
        EXPECT_EQ(output.stdout_bytes, "");
    }
    // One home serves all the cases, so this shows that none of them created the state directory:
    // the command line is judged before any state is made.
    EXPECT_FALSE(std::filesystem::exists(home.kvr()));
}

// A bad id is refused before any path is built from it, whichever command carries it: the
// store is left exactly as it was (in particular "stop .." does not remove every perch).
TEST(PerchIds, RefusedBeforeAnyPathIsBuilt) {
    TestHome home;
    // One perch with a pending message gives a stray stop, poll or delivery something to disturb,
    // which an empty store would not.
    home.run({"setup", "ok"});
    home.run({"deliver", "ok", "me"}, "kept\n");
    const std::string before = home.tree();
    // The ids cover the empty name, both dot entries, both kinds of path separator, a path that
    // climbs out, and a control character.
    for (const std::string bad : {"", ".", "..", "/", "\\", "../../escape", "a\x01"}) {
        // The bad id takes the place of a target, a sender or the caller's own perch. Where
        // another perch is named it is the existing ok, so the bad id is all there is to refuse.
        // poll carries --setup because it would otherwise have no reason to create the perch.
        const std::vector<std::vector<std::string>> forms = {
            {"setup", bad},
            {"stop", bad},
            {"deliver", bad, "me"},
            {"send", "ok", bad},
            {"reply", "ok", bad},
            {"poll", bad, "--setup", "--once"},
            {"reboot", bad},
            {"live", "commune", bad},
            {"live", "psyche-download", bad},
        };
        for (const auto& args : forms) {
            const platform::Output output = home.run(args, "body\n");
            // Gives the id's length because an id may be empty or hold an unprintable byte;
            // "a\x01" reads as 2 bytes.
            SCOPED_TRACE(args[0] + " with id of " + std::to_string(bad.size()) + " bytes");
            EXPECT_EQ(output.exit_code, 1);
            EXPECT_TRUE(output.stderr_bytes.starts_with("vesk: invalid perch id \""))
                << output.stderr_bytes;
        }
    }
    // Compared once, after seven ids in nine commands, 63 runs in all.
    EXPECT_EQ(home.tree(), before);
}

// Ids that Windows would take for a device or for another id, or that a file name cannot hold,
// are refused with the tool's own error on every system, and nothing of them is left behind.
TEST(PerchIds, UnsafeOnWindowsRefusedEverywhere) {
    struct Case {
        std::string id;
        std::string problem;
    };
    // Device names match whatever their case or extension: com1.txt is refused as COM1.
    const Case cases[] = {
        {"NUL", "it names the Windows device NUL"},
        {"com1.txt", "it names the Windows device COM1"},
        {"abc.", "it ends with a dot"},
        {"trail ", "it ends with a space"},
        {"a<b", "it holds <, which a file name cannot hold"},
        {"what?", "it holds ?, which a file name cannot hold"},
    };
    TestHome home;
    home.run({"setup", "ok"});
    const std::string before = home.tree();
    for (const Case& c : cases) {
        // setup would use the id as a perch name, deliver as the sender of a message to a good
        // perch. The first list spells out its type because the loop takes its element type from
        // there.
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"setup", c.id}, {"deliver", "ok", c.id}}) {
            SCOPED_TRACE(args[0] + " " + c.id);
            const platform::Output output = home.run(args, "body\n");
            EXPECT_EQ(output.exit_code, 1);
            EXPECT_EQ(output.stderr_bytes,
                      "vesk: invalid perch id \"" + c.id + "\": " + c.problem + "\n");
        }
    }
    EXPECT_EQ(home.tree(), before);
}

// Where case is ignored, ids that differ only in case would share one directory: a second such
// perch is refused, and the first keeps its messages to itself.
TEST(PerchIds, DifferingOnlyInCaseNeverSharePerch) {
    TestHome home;
    home.run({"setup", "Bob"});
    home.run({"deliver", "Bob", "ann"}, "for Bob\n");
    const std::string before = home.tree();
    const std::string refusal =
        "vesk: invalid perch id \"bob\": it differs only in case from Bob, already in the store\n";
    // Both of these would create a perch, so both must notice Bob.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"setup", "bob"}, {"poll", "bob", "--setup", "--once"}}) {
        const platform::Output output = home.run(args);
        EXPECT_EQ(output.exit_code, 1);
        EXPECT_EQ(output.stderr_bytes, refusal);
    }
    // deliver creates no perch, so it does not refuse bob but reports it as absent, even where the
    // file system would open Bob's directory under that name. stop likewise answers as for an
    // absent perch and must leave Bob alone.
    EXPECT_EQ(home.run({"deliver", "bob", "ann"}, "for bob\n").stderr_bytes,
              "NO_PERCH:bob\nvesk: no perch named bob (register it with: vesk setup bob)\n");
    EXPECT_EQ(home.run({"stop", "bob"}).stderr_bytes, "STOPPED:bob\n");
    EXPECT_EQ(home.tree(), before);
    EXPECT_EQ(home.run({"list"}).stdout_bytes, "Bob\tlistener\t1 pending\n");
}

// A store that cannot be read is an error that names the path, never taken for an empty store
// or a missing perch. Here veskery/ is a file, so every path below it fails.
TEST(DamagedStore, FailureIsAnErrorNamingThePath) {
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    TestHome home;
    fs::create_directories(home.kvr());
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // first run.
    std::ofstream(home.kvr() / "veskery").put('x');
    const std::string veskery = utf8_of(home.kvr() / "veskery");
    const std::string cannot_list =
        "vesk: cannot list the perches in " + veskery + ": Not a directory\n";
    // Each text shows where the command meets the damage: list, session-resume, stop --all and
    // setup while listing, stop at the perch's directory, deliver and poll at its ready entry.
    // reply p me names me/ready, so it looks at the caller's perch before the recipient's.
    const Case cases[] = {
        {{"list"}, cannot_list},
        {{"session-resume"}, cannot_list},
        {{"stop", "--all"}, cannot_list},
        {{"setup", "p"}, cannot_list},
        {{"stop", "p"}, "vesk: cannot look at " + veskery + "/p: Not a directory\n"},
        {{"deliver", "p", "me"}, "vesk: cannot look at " + veskery + "/p/ready: Not a directory\n"},
        {{"reply", "p", "me"}, "vesk: cannot look at " + veskery + "/me/ready: Not a directory\n"},
        {{"poll", "p", "--once"},
         "vesk: cannot look at " + veskery + "/p/ready: Not a directory\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        const platform::Output output = home.run(c.args, "body\n");
        EXPECT_EQ(output.exit_code, 1);
        EXPECT_EQ(output.stdout_bytes, "");
        EXPECT_EQ(output.stderr_bytes, c.err);
    }
}

// Perches registered by another program are read tolerantly; a session's worker perches are
// neither resumed nor taken for the caller's own perch, but are cleaned up with the session.
TEST(Sessions, ResumeResolveAndCleanUpByRecord) {
    TestHome home;
    home.write_perch("testbird", record_json("testbird", "test-session", "listener"));
    home.write_perch("testbird-w1", record_json("testbird-w1", "test-session", "working"));
    home.write_perch("done", record_json("done", "old-session", "signed-off"));
    // This record has only a state and a session, and must still be read.
    home.write_perch("other", "{\n  \"state\": \"listener\",\n  \"session_id\": \"other\"\n}\n");
    // A perch directory without a record; neither session-resume nor list may show it.
    std::filesystem::create_directories(home.perch("half-made") / "inbox");

    // The worker, the signed-off perch and half-made drop out, which leaves two ids in sorted
    // order.
    EXPECT_EQ(home.run({"session-resume"}).stdout_bytes, "other\ntestbird\n");

    // No sender is named, and test-session has two records. Counting both would fail as ambiguous,
    // so the worker has to be passed over for testbird to be the answer.
    const platform::Output sent = home.run({"deliver", "other"}, "body\n", "test-session");
    EXPECT_EQ(sent.stderr_bytes, "SENT:other\n");
    // The reply line proves who was taken as the sender. This poll also takes the message, which
    // is why other ends with 0 pending.
    EXPECT_EQ(home.run({"poll", "other", "--once"}).stdout_bytes, "body\n__REPLY_TO__:testbird\n");

    // Here the worker does count: both perches of the session go, hence the total of 2.
    const platform::Output cleaned = home.run({"cleanup-session"}, std::nullopt, "test-session");
    EXPECT_EQ(cleaned.exit_code, 0);
    EXPECT_EQ(cleaned.stderr_bytes, "STOPPED:testbird\nSTOPPED:testbird-w1\nCLEANED:2\n");
    EXPECT_EQ(home.run({"list"}).stdout_bytes,
              "done\tsigned-off\t0 pending\nother\tlistener\t0 pending\n");
}

// The live board: an entry reaches every perch once; signoff marks or removes the session's
// own perch.
TEST(Live, CommuneDownloadAndSignoff) {
    TestHome home;
    // a belongs to session s1 and can be left unnamed below; b is set up without a session, so the
    // live commands have to name it.
    home.run({"setup", "a"}, std::nullopt, "s1");
    home.run({"setup", "b"});
    EXPECT_EQ(home.run({"live", "commune"}, "first", "s1").stderr_bytes, "COMMUNED:a\n");
    home.run({"live", "commune", "b"}, "second\n");

    // b gets the whole board, its own entry included, oldest first. "first" was sent without a
    // line feed and gains one before its reply line; "second" came with one and gains no other.
    const platform::Output first = home.run({"live", "psyche-download", "b"});
    EXPECT_EQ(first.stdout_bytes, "first\n__REPLY_TO__:a\nsecond\n__REPLY_TO__:b\n");
    EXPECT_EQ(first.stderr_bytes, "DOWNLOADED:b:2\n");
    const platform::Output again = home.run({"live", "psyche-download", "b"});
    EXPECT_EQ(again.stdout_bytes, "");
    EXPECT_EQ(again.stderr_bytes, "DOWNLOADED:b:0\n");

    // Without a value, signoff keeps the perch and changes its state: session-resume drops a while
    // list still shows it. a never downloaded the two entries yet has 0 pending, so the board is
    // not counted there.
    EXPECT_EQ(home.run({"live", "signoff"}, std::nullopt, "s1").stderr_bytes, "SIGNED_OFF:a\n");
    EXPECT_EQ(home.run({"session-resume"}).stdout_bytes, "b\n");
    EXPECT_EQ(home.run({"list"}).stdout_bytes,
              "a\tsigned-off\t0 pending\nb\tlistener\t0 pending\n");
    // With true the perch is removed; being signed off already does not keep s1 from resolving to
    // a.
    EXPECT_EQ(home.run({"live", "signoff", "true"}, std::nullopt, "s1").stderr_bytes,
              "SIGNED_OFF:a\n");
    EXPECT_EQ(home.run({"list"}).stdout_bytes, "b\tlistener\t0 pending\n");
}

}  // namespace
}  // namespace vesk::test
