// What an installer sees on standard error at start-up, and what kx720hand --check reports and returns.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "admin/LogFileUnit.h"
#include "register/HandRegisterStoreUnit.h"
#include "tests/e2e/DayLogFile.h"
#include "tests/e2e/VirtualReaderNotice.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FileConditions.h"
#include "tests/support/FileText.h"
#include "tests/support/TempDir.h"
#include "tests/support/WireClient.h"

namespace {

using namespace std::string_literals;
using testsupport::TChildProcess;
using Strings = std::vector<std::string>;

// A socket file nobody listens on: what a crashed virtual reader leaves behind.
void MakeStaleSocket(const std::string& path)
{
    // The socket is bound but never put into listening. Closing it leaves its file behind, so a
    // later connect finds the path and is refused.
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // At most one byte less than the field is copied, and the address was zeroed, so the path
    // stays NUL-terminated. A longer path would be cut.
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    ::close(fd);
}

// A case writes Option.ini, starts a virtual reader if it needs one, and then compares what a
// headless start and a --check say about the same set-up. Both use Data and ReaderAddress as they
// stand at the call, so a case changes these first.
class DiagnosticsProcessTest : public testing::Test {
protected:
    // httpLines: the [Http] section's lines; by default the endpoint on a free port of the test's own.
    void WriteOptions(const std::string& extraLines = "", const std::string& httpLines = "")
    {
        testsupport::WriteFile(Dir.File("Option.ini"),
                               "[SysOption]\nHandPortNo=" + std::to_string(Port) + "\n" + extraLines + "\n[Http]\n" +
                                   (httpLines.empty() ? "Port=" + std::to_string(HttpPort) + "\n" : httpLines));
        // Private, as the program saves it: some cases hold a password.
        std::filesystem::permissions(Dir.File("Option.ini"),
                                     std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    }

    // On ReaderSocket unless place says where.
    void StartReader(Strings place = {})
    {
        if (place.empty())
            place = {"--socket", ReaderSocket};
        // Held by the fixture, so the reader keeps running across several program runs until a
        // case resets it or the test ends.
        Reader = std::make_unique<TChildProcess>(VIRTUAL_READER_EXECUTABLE, place, Strings{}, Dir.File("reader.txt"));
        // Waits for the announcement, so that the program is not started before the reader can be
        // reached.
        ASSERT_TRUE(testsupport::WaitUntilFileHolds(Dir.File("reader.txt"), "virtual reader listening"));
    }

    // Starts headless, waits for the port, stops; returns standard error.
    std::string HeadlessErrors()
    {
        // The program ends before this returns, so a Check that follows finds the ports free
        // again. A start that only warns must still listen and exit with 0, which is expected here
        // for every caller.
        TChildProcess program(KX720HAND_EXECUTABLE, {"--headless", "--data-dir", Data},
                              {"KX720_VIRTUAL_READER=" + ReaderAddress}, Dir.File("program.txt"),
                              Dir.File("errors.txt"));
        // EXPECT rather than ASSERT, because a function that returns a value cannot use ASSERT.
        // After a failure the program is still signalled and waited for.
        EXPECT_TRUE(testsupport::WaitUntilListening(Port)) << testsupport::ReadFile(Dir.File("errors.txt"));
        program.Signal(SIGTERM);
        EXPECT_EQ(program.WaitForExit(), 0);
        // Read only after the exit, so warnings given while stopping are included.
        return testsupport::ReadFile(Dir.File("errors.txt"));
    }

    // Gives the check the same data directory and reader address as HeadlessErrors. Scratch is
    // separate from the data directory, so what the run leaves there cannot disturb cases that
    // look at the directory's content.
    testsupport::TProgramRun Check()
    {
        return testsupport::RunProgram(KX720HAND_EXECUTABLE, {"--check", "--data-dir", Data},
                                       {"KX720_VIRTUAL_READER=" + ReaderAddress}, Scratch.Dir());
    }

    testsupport::TTempDir Dir;
    testsupport::TTempDir Scratch;
    // Not const: some cases point it at another directory. It ends in a slash, as the messages
    // expected below join file names directly to it.
    std::string Data = Dir.Dir();
    // Members are initialised in the order written, so Dir must stay above those that take a path
    // from it.
    const uint16_t Port = testsupport::FreePort();
    const uint16_t HttpPort = testsupport::FreePort();
    const std::string ReaderSocket = Dir.File("reader.sock");
    std::string ReaderAddress = ReaderSocket;  // what KX720_VIRTUAL_READER holds
    // Declared last and so destroyed first: the reader's process object goes before the
    // directories that hold its socket and output.
    std::unique_ptr<TChildProcess> Reader;
};

TEST_F(DiagnosticsProcessTest, GoodSetUpStartsWithoutWarningsAndChecksWell)
{
    WriteOptions();
    StartReader();
    // Compares the whole text, so any additional warning fails the case.
    EXPECT_EQ(HeadlessErrors(), "kx720hand: warning: " + e2etest::VirtualReaderNotice(ReaderSocket) + "\n")
        << "the virtual reader is the only thing to mention";
    // The entries must match exactly too: the reader's notice first, then the message that the
    // port was opened.
    EXPECT_EQ(testsupport::ReadLogEntries(e2etest::OnlyLogFile(Data)),
              (Strings{e2etest::VirtualReaderNotice(ReaderSocket), "端口打开成功"}));

    // The server has stopped by now, so both ports can be reported as free to bind.
    const auto run = Check();
    EXPECT_EQ(run.ExitCode, 0) << run.Output;
    EXPECT_EQ(run.Errors, "");
    // Each expected line includes its line end, so text appended to a message would be noticed,
    // while lines not listed here are allowed.
    for (const std::string& line : Strings{
             "ok    " + Data + "Option.ini read\n", "ok    data directory " + Data + " is writable\n",
             "ok    the door-lock record store opens\n", "ok    hand port " + std::to_string(Port) + " can be bound\n",
             "ok    HTTP port " + std::to_string(HttpPort) + " on 127.0.0.1 can be bound\n",
             "note  " + e2etest::VirtualReaderNotice(ReaderSocket) + "\n",
             "ok    KX720 reader " + ReaderSocket + " found, opens and answers\n", "all well\n"})
        EXPECT_NE(run.Output.find(line), std::string::npos) << line << "in\n" << run.Output;
}

TEST_F(DiagnosticsProcessTest, VirtualReaderOverTcpIsAnnouncedAndChecked)
{
    WriteOptions();
    // Port 0 lets the system choose a free port, so the real address is known only from what the
    // reader prints.
    StartReader({"--listen", "127.0.0.1:0"});
    const std::string started = testsupport::ReadFile(Dir.File("reader.txt"));
    const std::string announced = "virtual reader listening on ";
    ReaderAddress = started.substr(announced.size(), started.find('\n') - announced.size());
    // Searching backwards from position 0 can match only at the start, so this tests the prefix.
    ASSERT_EQ(ReaderAddress.rfind("tcp:127.0.0.1:", 0), 0u) << started;

    EXPECT_EQ(HeadlessErrors(), "kx720hand: warning: " + e2etest::VirtualReaderNotice(ReaderAddress) + "\n");
    EXPECT_EQ(testsupport::ReadLogEntries(e2etest::OnlyLogFile(Data)),
              (Strings{e2etest::VirtualReaderNotice(ReaderAddress), "端口打开成功"}));
    const auto run = Check();
    EXPECT_EQ(run.ExitCode, 0) << run.Output;
    for (const std::string& line : Strings{"note  " + e2etest::VirtualReaderNotice(ReaderAddress) + "\n",
                                           "ok    KX720 reader " + ReaderAddress + " found, opens and answers\n"})
        EXPECT_NE(run.Output.find(line), std::string::npos) << line << "in\n" << run.Output;

    // Ends the reader but keeps its address, so the next check looks for a reader at a place where
    // nothing listens any more.
    Reader.reset();
    const auto withoutReader = Check();
    EXPECT_EQ(withoutReader.ExitCode, 1);
    EXPECT_NE(withoutReader.Output.find("FAIL  no KX720 reader found: nothing at " + ReaderAddress +
                                        " (KX720_VIRTUAL_READER)\n"),
              std::string::npos)
        << withoutReader.Output;
}

TEST_F(DiagnosticsProcessTest, SecretsOfLinesNotUsedReachNeitherStandardErrorNorCheckNorLog)
{
    WriteOptions(
        "Password=Old\n  PASSWORD = \"MyNewPlainSecret\"\n[DoorlockOption]\nDbConnection=\n"
        "DbConnection=postgresql://host=db password=PgS3cret dbname=hotel\n[Broken\nPassword MyNewPlainSecret\n");
    StartReader();
    const std::string errors = HeadlessErrors();
    const auto run = Check();
    EXPECT_EQ(run.ExitCode, 1) << "the ignored lines are still problems";
    // The check writes no day log, so this is the one from the headless start.
    const std::string log = testsupport::ReadFile(e2etest::OnlyLogFile(Data));
    // Looks for each secret in all four texts. They are held by pointer to avoid copies, and the
    // failure message prints the text concerned.
    for (const std::string* text : {&errors, &run.Output, &run.Errors, &log})
        for (const char* secret : {"MyNewPlainSecret", "PgS3cret"})
            EXPECT_EQ(text->find(secret), std::string::npos) << secret << " in\n" << *text;
    // The absence of the secrets alone would also be met by silence. These fragments prove that
    // the lines are reported, with only the secret part replaced by asterisks.
    for (const std::string& shown : {"line 4 \"  PASSWORD = ***\" is ignored"s, "password=*** dbname=hotel"s,
                                     "line 9 \"Password ***\" is ignored"s}) {
        EXPECT_NE(errors.find(shown), std::string::npos) << shown << " in\n" << errors;
        EXPECT_NE(run.Output.find(shown), std::string::npos) << shown << " in\n" << run.Output;
    }
}

// A number out of its key's range and a short token reach standard error at start (the journal under systemd),
// and each is a problem of --check.
TEST_F(DiagnosticsProcessTest, NumbersOutOfRangeAndAShortTokenAreWarnedAndFailTheCheck)
{
    // 2147483647 is the largest signed 32-bit value, so it reads as a number and only its range is
    // wrong. The quotes keep the blanks around x as part of the token's value.
    WriteOptions("[Server]\nWaitForTagSeconds=2147483647\n", "Enabled=0\nPort=0\nToken=\" x \"\n");
    StartReader();
    const std::string errors = HeadlessErrors();
    const auto run = Check();
    EXPECT_EQ(run.ExitCode, 1) << run.Output;
    // A value out of range is not moved to the nearest limit: 2147483647 becomes 0, not 60, and
    // port 0 becomes 8887, not 1. The [Http] values are judged even though Enabled=0. The token's
    // two objections share one warning, and its value is masked.
    for (const std::string& warning :
         {"Option.ini [Server] WaitForTagSeconds=2147483647 (line 4) is not between 0 and 60, so 0 is used"s,
          "Option.ini [Http] Port=0 (line 8) is not between 1 and 65535, so 8887 is used"s,
          "Option.ini [Http] Token=*** (line 9) has blanks or control characters at its ends, which are no part of "
          "the token; is shorter than 16 characters, so it is easily guessed: set a long random Token"s}) {
        EXPECT_NE(errors.find("kx720hand: warning: " + warning + "\n"), std::string::npos) << errors;
        EXPECT_NE(run.Output.find("FAIL  " + warning + "\n"), std::string::npos) << run.Output;
    }
}

// What Option.ini holds reaches the terminal only as visible text: the escape sequences of a bad entry are
// shown, not run.
TEST_F(DiagnosticsProcessTest, BadEntryIsEchoedEscapedOnStandardErrorAndInCheck)
{
    // The second entry holds raw escape and bell bytes: a sequence that sets a terminal's title,
    // then one that clears its screen.
    WriteOptions("[Server]\nAllowedPeers=127.0.0.1, \x1B]0;owned\x07\x1B[2J\n");
    StartReader();
    // The doubled backslashes stand for visible text: byte 0x1B must appear as the four characters
    // \x1B.
    const std::string shown = "admits no peer: \\x1B]0;owned\\x07\\x1B[2J";
    const std::string errors = HeadlessErrors();
    const auto run = Check();
    EXPECT_NE(errors.find(shown), std::string::npos) << errors;
    EXPECT_NE(run.Output.find(shown), std::string::npos) << run.Output;
    // Finding the escaped form doesn't rule out that the raw bytes are printed as well, so their
    // absence is tested separately.
    for (const std::string* text : {&errors, &run.Output, &run.Errors}) {
        EXPECT_EQ(text->find('\x1B'), std::string::npos) << *text;
        EXPECT_EQ(text->find('\x07'), std::string::npos) << *text;
    }
}

// The three flags state which notes the check must give. A false flag demands that the note is
// absent.
struct TAdviceCase {
    const char* Name;
    const char* Lines;  // follow "[SysOption]\nHandPortNo=<the test's port>\n"
    bool Exposed;
    bool InitialPassword;
    bool NoPriority;
};

// The base already derives from testing::Test, so only the parameter interface is added.
// TestWithParam would bring in a second testing::Test.
class AdviceProcessTest : public DiagnosticsProcessTest, public testing::WithParamInterface<TAdviceCase> {};

TEST_P(AdviceProcessTest, CheckAdvisesOnExposureAndTheInitialPasswordWithoutFailing)
{
    WriteOptions(GetParam().Lines);
    StartReader();
    const auto run = Check();
    // Notes are advice and not problems: the check returns 0 and says that all is well, whichever
    // of them it prints.
    EXPECT_EQ(run.ExitCode, 0) << run.Output;
    EXPECT_NE(run.Output.find("all well\n"), std::string::npos) << run.Output;
    const std::string exposure =
        "note  any host that reaches the hand port can issue and erase tags: list the PMS hosts in [Server] "
        "AllowedPeers, or set [Server] ListenAddress to a loopback address if the PMS runs on this machine\n";
    const std::string password =
        "note  the administrator password is still the initial one: change it in the window (更改管理员密码)\n";
    const std::string priority = "note  a flood of requests from many hosts can keep the PMS from the reader: list "
                                 "the PMS hosts in [Server] PriorityPeers (or in AllowedPeers)\n";
    // Comparing presence with the flag tests both directions, a missing note as well as one too
    // many.
    EXPECT_EQ(run.Output.find(exposure) != std::string::npos, GetParam().Exposed) << run.Output;
    EXPECT_EQ(run.Output.find(password) != std::string::npos, GetParam().InitialPassword) << run.Output;
    EXPECT_EQ(run.Output.find(priority) != std::string::npos, GetParam().NoPriority) << run.Output;
}

// A loopback address or AllowedPeers silences both the exposure and the priority note.
// PriorityPeers silences only the latter, as other hosts are still admitted. Listening on ::
// counts as exposed like the default. A Password line must come before any heading, because it
// belongs to [SysOption].
INSTANTIATE_TEST_SUITE_P(
    Table, AdviceProcessTest,
    testing::Values(TAdviceCase{"Defaults", "", true, true, true},
                    TAdviceCase{"EveryAddressOfBothFamilies", "Password=Front Desk 7\n[Server]\nListenAddress=::\n",
                                true, false, true},
                    TAdviceCase{"Loopback", "[Server]\nListenAddress=127.0.0.1\n", false, true, false},
                    TAdviceCase{"Ipv6Loopback", "[Server]\nListenAddress=::1\n", false, true, false},
                    TAdviceCase{"PeersListed", "Password=Front Desk 7\n[Server]\nAllowedPeers=192.0.2.10\n", false,
                                false, false},
                    TAdviceCase{"PriorityPeersListed", "[Server]\nPriorityPeers=192.0.2.10\n", true, true, false}),
    [](const testing::TestParamInfo<TAdviceCase>& info) { return info.param.Name; });

TEST_F(DiagnosticsProcessTest, CheckAdvisesOnExposureWheneverAllowedPeersAdmitsEveryAddress)
{
    const std::string exposure = "note  any host that reaches the hand port can issue and erase tags";
    // Each value is also warned, so the check fails; the advice follows what the list admits.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"[Server]\nAllowedPeers=0.0.0.0/0\n", true},
        {"[Server]\nAllowedPeers=127.0.0.2/0\n", true},
        {"[Server]\nAllowedPeers=,\n", false},
        {"[Server]\nListenAddress=localhost\n", false},
    };
    // One reader serves all the rounds; only Option.ini is rewritten between them.
    StartReader();
    for (const auto& [lines, exposed] : cases) {
        SCOPED_TRACE(lines);
        WriteOptions(lines);
        const auto run = Check();
        // Every value here is reported as a problem, unlike in the table above, so the exit code
        // says nothing about the note.
        EXPECT_EQ(run.ExitCode, 1) << run.Output;
        EXPECT_EQ(run.Output.find(exposure) != std::string::npos, exposed) << run.Output;
    }
}

TEST_F(DiagnosticsProcessTest, ReaderThatCannotBeOpenedIsNamedWithTheReason)
{
    WriteOptions();
    // Takes the place of StartReader: the path exists, so the reader counts as found, but
    // connecting to it fails.
    MakeStaleSocket(ReaderSocket);
    const std::string expected = "KX720 reader found but cannot be opened: " + ReaderSocket + ": Connection refused";
    // Calling this also shows that the server starts, listens and stops properly without a usable
    // reader.
    const std::string errors = HeadlessErrors();
    EXPECT_NE(errors.find("kx720hand: warning: " + expected), std::string::npos) << errors;

    const auto run = Check();
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_NE(run.Output.find("FAIL  " + expected), std::string::npos) << run.Output;
    // The exact count shows that the unreachable reader is reported once and that nothing else is
    // wrong.
    EXPECT_NE(run.Output.find("1 problem found\n"), std::string::npos) << run.Output;
    // The day log keeps its own text for it.
    EXPECT_EQ(testsupport::ReadLogEntries(e2etest::OnlyLogFile(Data)),
              (Strings{e2etest::VirtualReaderNotice(ReaderSocket), "USB接口未找到KX720读卡器!"}));
}

TEST_F(DiagnosticsProcessTest, CheckFailsForATakenPortAndForNoReader)
{
    // Holds its port for the whole test, so the check cannot bind it.
    testsupport::TPortBlocker blocker;
    // Written directly, because WriteOptions would put in the fixture's own free port. The HTTP
    // endpoint is off so that it adds no line about a port of its own.
    testsupport::WriteFile(Dir.File("Option.ini"),
                           "[SysOption]\nHandPortNo=" + std::to_string(blocker.Port()) + "\n[Http]\nEnabled=0\n");
    const auto run = Check();
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_NE(
        run.Output.find("FAIL  无法在端口 " + std::to_string(blocker.Port()) + " 上监听: Address already in use\n"),
        std::string::npos)
        << run.Output;
    EXPECT_NE(run.Output.find("FAIL  no KX720 reader found: nothing at " + ReaderSocket), std::string::npos)
        << run.Output;
    // The taken port and the absent reader are both counted: the check goes on after the first
    // problem.
    EXPECT_NE(run.Output.find("2 problems found\n"), std::string::npos) << run.Output;
    // OnlyLogFile returns an empty path when it finds no log, and for that exists is false.
    EXPECT_FALSE(std::filesystem::exists(e2etest::OnlyLogFile(Data))) << "a check writes no log";
}

TEST_F(DiagnosticsProcessTest, RecordStoreThatCannotBeOpenedIsReported)
{
    // SQLite creates a missing database file but not the directories above it, so this path cannot
    // be opened, even by root.
    WriteOptions("[DoorlockOption]\nDbConnection=sqlite3://db=" + Dir.File("missing/dir/Client.db") + "\n");
    StartReader();
    const std::string errors = HeadlessErrors();
    // HeadlessErrors expects a normal start and exit, so a store that cannot be opened costs a
    // warning and not the service.
    EXPECT_NE(errors.find("kx720hand: warning: the door-lock record store cannot be opened: "), std::string::npos)
        << errors;
    const auto run = Check();
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_NE(run.Output.find("FAIL  the door-lock record store cannot be opened: "), std::string::npos) << run.Output;
}

TEST_F(DiagnosticsProcessTest, UnwritableDataDirectoryIsReported)
{
    // Root writes into any directory: then the program runs as nobody, in a directory that is root's,
    // from a copy that nobody can reach (the build tree may lie under /root).
    Strings command{KX720HAND_EXECUTABLE};
    // Declared outside the branch, because the copy must exist until the last run of this test.
    testsupport::TTempDir programCopy;
    if (::geteuid() == 0) {
        const std::filesystem::path built(KX720HAND_EXECUTABLE);
        // The library is copied along, so that the program finds it beside itself in the new
        // place.
        for (const char* file : {"kx720hand", "libKX720Reader.so.1"})
            std::filesystem::copy(built.parent_path() / file, programCopy.Path() / file);
        using std::filesystem::perms;
        // With add, the owner's rights stay as they are. Without it the given bits would replace
        // them all.
        std::filesystem::permissions(programCopy.Path(), perms::others_read | perms::others_exec,
                                     std::filesystem::perm_options::add);
        // setpriv changes the user and then executes the program in the same process, so the
        // SIGTERM sent later reaches kx720hand itself.
        command = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                   programCopy.File("kx720hand")};
    }
    // The first element of command is passed separately as the program to run, so only the rest
    // goes in front of the arguments. As root that rest is the setpriv options and the path of the
    // copy; otherwise it is empty.
    const auto withArguments = [&command](const Strings& arguments) {
        Strings all(command.begin() + 1, command.end());
        all.insert(all.end(), arguments.begin(), arguments.end());
        return all;
    };
    testsupport::TTempDir readOnly;
    Data = readOnly.Dir();
    // Written while the directory still accepts files, since an ordinary user could not do it
    // after the next step.
    testsupport::WriteFile(readOnly.File("Option.ini"),
                           "[SysOption]\nHandPortNo=" + std::to_string(Port) + "\n[Http]\nEnabled=0\n");
    using std::filesystem::perms;
    // Replaces the mode with 0505: the owner, and nobody as one of the others, may enter and read
    // but not write.
    std::filesystem::permissions(readOnly.Path(),
                                 perms::owner_read | perms::owner_exec | perms::others_read | perms::others_exec);
    const std::string expected =
        "data directory " + Data +
        " is not writable (Permission denied): the day log and changed options will not be saved\n";

    // The output goes to Dir, which is still writable, and not to the data directory under test.
    TChildProcess program(command.front(), withArguments({"--headless", "--data-dir", Data}), {},
                          Dir.File("program.txt"), Dir.File("errors.txt"));
    ASSERT_TRUE(testsupport::WaitUntilListening(Port)) << testsupport::ReadFile(Dir.File("errors.txt"));
    program.Signal(SIGTERM);
    EXPECT_EQ(program.WaitForExit(), 0);
    EXPECT_NE(testsupport::ReadFile(Dir.File("errors.txt")).find("kx720hand: warning: " + expected), std::string::npos)
        << testsupport::ReadFile(Dir.File("errors.txt"));

    const auto check =
        testsupport::RunProgram(command.front(), withArguments({"--check", "--data-dir", Data}), {}, Scratch.Dir());
    EXPECT_EQ(check.ExitCode, 1);
    EXPECT_NE(check.Output.find("FAIL  " + expected), std::string::npos) << check.Output;
}

TEST_F(DiagnosticsProcessTest, ADataDirectoryOthersCanWriteAndALinkInTheLogsPlaceAreReportedAndRequestsServed)
{
    WriteOptions();
    StartReader();
    // Sets mode 0777, the value that the first expected warning quotes.
    std::filesystem::permissions(Dir.Path(), std::filesystem::perms::all);
    const std::string target = Scratch.File("elsewhere.txt");
    testsupport::WriteFile(target, "kept\n");
    const std::string dayLog = TLogFile::DayFileName(Data);
    // The link and the fifo must be in place before the server starts, since this case is about
    // what it finds at its start.
    std::filesystem::create_symlink(target, dayLog);
    const std::string journal = THandRegisterStore::JournalFileFor(Data);
    ASSERT_EQ(::mkfifo(journal.c_str(), 0600), 0);
    // These are beginnings of messages, shared by the start and the check. The first one breaks
    // off inside its parenthesis, as more text follows the mode.
    const Strings expected = {"data directory " + Data + " can be written by other users (mode 0777",
                              "the day log " + dayLog + " is a symbolic link, which is never followed",
                              "the hand register's journal " + journal + " is refused, it is no regular file"};

    // Started here and not through HeadlessErrors, because a request has to be sent while the
    // server runs.
    TChildProcess program(KX720HAND_EXECUTABLE, {"--headless", "--data-dir", Data},
                          {"KX720_VIRTUAL_READER=" + ReaderSocket}, Dir.File("program.txt"), Dir.File("errors.txt"));
    ASSERT_TRUE(testsupport::WaitUntilListening(Port)) << testsupport::ReadFile(Dir.File("errors.txt"));
    const std::string answer = testsupport::Exchange(Port, "<Request type=\"ReadHand\"/>\0"s);
    // Only a complete answer is asked for, not a particular result: the point is that the refused
    // files don't stop the service.
    EXPECT_NE(answer.find("</DoorResponse>"), std::string::npos) << answer;
    program.Signal(SIGTERM);
    EXPECT_EQ(program.WaitForExit(), 0);
    const std::string errors = testsupport::ReadFile(Dir.File("errors.txt"));
    for (const std::string& warning : expected)
        EXPECT_NE(errors.find("kx720hand: warning: " + warning), std::string::npos) << errors;
    // The target still holds its own text, so nothing was logged through the link.
    EXPECT_EQ(testsupport::ReadFile(target), "kept\n");

    const auto run = Check();
    EXPECT_EQ(run.ExitCode, 1);
    for (const std::string& warning : expected)
        EXPECT_NE(run.Output.find("FAIL  " + warning), std::string::npos) << run.Output;
}

TEST_F(DiagnosticsProcessTest, WithoutADataDirectoryAProgramDirectoryTheUserCannotWriteIsRefused)
{
    // Copied for every user here, since the directory the program itself lies in is what this test
    // makes unwritable.
    testsupport::TTempDir programCopy;
    const std::filesystem::path built(KX720HAND_EXECUTABLE);
    for (const char* file : {"kx720hand", "libKX720Reader.so.1"})
        std::filesystem::copy(built.parent_path() / file, programCopy.Path() / file);
    using std::filesystem::perms;
    // Root writes into any directory: then the copy runs as nobody, in a directory that is root's.
    Strings command{programCopy.File("kx720hand")};
    // The new list is built in full, with its own copy of command[0], before it replaces the old
    // content.
    if (::geteuid() == 0)
        command = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", command[0]};
    // Must come after the copying, which an ordinary user could no longer do in a directory of
    // mode 0505.
    std::filesystem::permissions(programCopy.Path(),
                                 perms::owner_read | perms::owner_exec | perms::others_read | perms::others_exec);
    // Neither mode gets a data directory argument, so the program falls back on its own directory
    // and must refuse it in the same words.
    for (const char* mode : {"--headless", "--check"}) {
        SCOPED_TRACE(mode);
        Strings arguments(command.begin() + 1, command.end());
        arguments.push_back(mode);
        const auto run = testsupport::RunProgram(command.front(), arguments, {}, Scratch.Dir());
        EXPECT_EQ(run.ExitCode, 1);
        EXPECT_EQ(run.Errors, "kx720hand: the data directory would be the program's own directory " +
                                  programCopy.Dir() +
                                  ", a directory this user cannot write: start it with --data-dir DIR (the service "
                                  "uses /var/lib/kx720hand) or --user-data-dir\n");
    }
    // The two entries are the program and its library.
    EXPECT_EQ(testsupport::EntryCount(programCopy.Path()), 2u) << "nothing written beside the program";
}

struct TOptionCase {
    const char* Name;
    const char* Lines;  // follow "[SysOption]\nHandPortNo=<the test's port>\n"
    const char* Warning;
};

// Joins the fixture with the table in the same way as AdviceProcessTest.
class OptionWarningProcessTest : public DiagnosticsProcessTest, public testing::WithParamInterface<TOptionCase> {};

TEST_P(OptionWarningProcessTest, StartAndCheckNameTheValueNotUsedAsWritten)
{
    WriteOptions(GetParam().Lines);
    StartReader();
    const std::string errors = HeadlessErrors();
    // The line end belongs to the comparison, so the warning must end exactly as the table says.
    EXPECT_NE(errors.find("kx720hand: warning: "s + GetParam().Warning + "\n"), std::string::npos) << errors;
    const auto run = Check();
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_NE(run.Output.find("FAIL  "s + GetParam().Warning + "\n"), std::string::npos) << run.Output;
    // Exactly the two usual entries: warnings about options go to standard error and are not added
    // to the day log.
    EXPECT_EQ(testsupport::ReadLogEntries(e2etest::OnlyLogFile(Data)),
              (Strings{e2etest::VirtualReaderNotice(ReaderSocket), "端口打开成功"}))
        << "the day log is as before";
}

INSTANTIATE_TEST_SUITE_P(
    Table, OptionWarningProcessTest,
    testing::Values(
        TOptionCase{"WordForAPort", "MemberPortNo=abc\n",
                    "Option.ini [SysOption] MemberPortNo=abc (line 3) is not an integer, so 8883 is used"},
        TOptionCase{"CommentAfterAPort", "MemberPortNo = 28892 ; comment\n",
                    "Option.ini [SysOption] MemberPortNo=28892 ; comment (line 3) is not an integer, so 8883 is used"},
        TOptionCase{"HeadingWithoutBracket", "[DoorlockOption\nDelayMinutes=5\n",
                    "Option.ini line 3 \"[DoorlockOption\" is ignored: a heading needs its closing ']', so the keys "
                    "below it are not read as its keys"},
        TOptionCase{"MisspeltKey", "[Server]\nAllowedPeer=10.0.0.5\n",
                    "Option.ini line 4: unknown key AllowedPeer in [Server] is ignored; did you mean AllowedPeers?"},
        TOptionCase{"MisspeltSection", "[Sever]\nAllowedPeers=10.0.0.5\n",
                    "Option.ini line 3: unknown section [Sever] is ignored; did you mean [Server]?"}),
    [](const testing::TestParamInfo<TOptionCase>& info) { return info.param.Name; });

TEST_F(DiagnosticsProcessTest, CheckNamesThePortsHolderWhenItIsThisProgramsOwnServer)
{
    // Without the HTTP endpoint, which would answer for the server itself, the check finds the process.
    WriteOptions("", "Enabled=0\n");
    StartReader();
    TChildProcess server(KX720HAND_EXECUTABLE, {"--headless", "--data-dir", Data},
                         {"KX720_VIRTUAL_READER=" + ReaderAddress}, Dir.File("program.txt"), Dir.File("errors.txt"));
    ASSERT_TRUE(testsupport::WaitUntilListening(Port)) << testsupport::ReadFile(Dir.File("errors.txt"));
    // The server is still running and holds the port, which for any other holder would be a FAIL
    // line and exit code 1.
    const auto run = Check();
    EXPECT_EQ(run.ExitCode, 0) << run.Output;
    // Naming the process number proves that the check found this very server. The text stops
    // before the user's name, which depends on who runs the test.
    const std::string note = "note  hand port " + std::to_string(Port) + " is in use by kx720hand itself (process " +
                             std::to_string(server.Pid()) + ", user ";
    EXPECT_NE(run.Output.find(note), std::string::npos) << run.Output;
    EXPECT_NE(run.Output.find("see systemctl status kx720hand"), std::string::npos) << run.Output;
    EXPECT_EQ(run.Output.find("FAIL"), std::string::npos) << run.Output;
    server.Signal(SIGTERM);
    EXPECT_EQ(server.WaitForExit(), 0);
}

TEST_F(DiagnosticsProcessTest, AnExplicitSystemDirectoryIsRefusedAsDataDirectory)
{
    // The second path ends in a slash, so the refusal must not depend on how the directory is
    // spelt.
    for (const char* system : {"/usr/bin", "/bin/"}) {
        SCOPED_TRACE(system);
        const auto run =
            testsupport::RunProgram(KX720HAND_EXECUTABLE, {"--check", "--data-dir", system}, {}, Scratch.Dir());
        EXPECT_EQ(run.ExitCode, 1);
        EXPECT_NE(run.Errors.find("is a system directory"), std::string::npos) << run.Errors;
        EXPECT_EQ(run.Output, "") << "refused before any check";
    }
}

// Root runs the program in the data directory of the service's account (here nobody), then the account
// runs it: root is told to run as the owner, its check creates nothing, and what its start made and the
// account cannot write is named with its owner, by the account's check and start alike.
TEST_F(DiagnosticsProcessTest, ARunAsRootInAnotherUsersDataDirectoryIsNamedAndItsFilesAreReported)
{
    // Changing the owner of files and running as another user both need root, so for others the
    // case is skipped and not failed.
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can run the program as another user";
    // The account's copy of the program, which nobody can reach (the build tree may lie under /root).
    testsupport::TTempDir programCopy;
    const std::filesystem::path built(KX720HAND_EXECUTABLE);
    for (const char* file : {"kx720hand", "libKX720Reader.so.1"})
        std::filesystem::copy(built.parent_path() / file, programCopy.Path() / file);
    using std::filesystem::perms;
    std::filesystem::permissions(programCopy.Path(), perms::others_read | perms::others_exec,
                                 std::filesystem::perm_options::add);
    // Holds setpriv's options followed by the program. setpriv itself is missing because it is
    // given as the executable in the calls below.
    const Strings asAccount = {"--reuid=65534", "--regid=65534", "--clear-groups", programCopy.File("kx720hand")};
    const auto accountRun = [&](const Strings& arguments) {
        Strings all = asAccount;
        all.insert(all.end(), arguments.begin(), arguments.end());
        return all;
    };
    testsupport::TTempDir accountData;
    Data = accountData.Dir();
    // Option.ini has to be given to the account separately, as changing the directory's owner
    // doesn't affect the files in it.
    testsupport::WriteFile(accountData.File("Option.ini"), "[SysOption]\nHandPortNo=" + std::to_string(Port) + "\n");
    ASSERT_EQ(::chown(accountData.File("Option.ini").c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chown(accountData.Path().c_str(), 65534, 65534), 0);
    // Mode 0750: the account has full access and others have none. Root gets in regardless.
    std::filesystem::permissions(accountData.Path(), perms::owner_all | perms::group_read | perms::group_exec);
    const std::string account = "nobody";

    // Runs before anything else has touched the directory, so the counts below show what the check
    // alone would leave behind. No reader runs yet, which doesn't matter here because only the
    // ownership message is examined.
    const auto rootCheck = Check();
    EXPECT_NE(rootCheck.Output.find("FAIL  data directory " + Data + " belongs to user " + account +
                                    ", not to root who runs the program"),
              std::string::npos)
        << rootCheck.Output;
    EXPECT_NE(rootCheck.Output.find("sudo -u " + account + " kx720hand --check --data-dir " + Data + "\n"),
              std::string::npos)
        << rootCheck.Output;
    EXPECT_FALSE(std::filesystem::exists(accountData.File("Client.db"))) << "a check creates no record store";
    // The one entry is the Option.ini written above.
    EXPECT_EQ(testsupport::EntryCount(accountData.Path()), 1u) << "a check creates nothing";

    StartReader();
    // This start as root is also what prepares the rest of the test: the day log and Client.db it
    // creates belong to root.
    EXPECT_NE(HeadlessErrors().find("sudo -u " + account + " kx720hand --headless --data-dir " + Data),
              std::string::npos);
    const std::string dayLog = TLogFile::DayFileName(Data);
    ASSERT_TRUE(std::filesystem::exists(dayLog));
    // The mode between them follows the umask.
    const std::string lostOwner = dayLog + " belongs to user root (mode ";
    // The message is matched in two parts, before and after the mode, since the digits between
    // them can differ from one machine to the next.
    const std::string lost = " and " + account +
                             " who runs the program cannot write it: what the program writes there is lost; "
                             "give it back: sudo chown " +
                             account + ": " + dayLog + "\n";

    const auto accountCheck = testsupport::RunProgram("/usr/bin/setpriv", accountRun({"--check", "--data-dir", Data}),
                                                      {"KX720_VIRTUAL_READER=" + ReaderAddress}, Scratch.Dir());
    // The files left by root count as problems for the account, although the directory itself is
    // its own.
    EXPECT_EQ(accountCheck.ExitCode, 1);
    EXPECT_NE(accountCheck.Output.find("FAIL  " + lostOwner), std::string::npos) << accountCheck.Output;
    EXPECT_NE(accountCheck.Output.find(lost), std::string::npos) << accountCheck.Output;
    EXPECT_NE(accountCheck.Output.find("FAIL  " + Data + "Client.db belongs to user root"), std::string::npos)
        << accountCheck.Output;

    // Uses output files of its own, so the warnings of the earlier start as root cannot be taken
    // for those of the account.
    TChildProcess accountStart("/usr/bin/setpriv", accountRun({"--headless", "--data-dir", Data}),
                               {"KX720_VIRTUAL_READER=" + ReaderAddress}, Dir.File("account.txt"),
                               Dir.File("account-errors.txt"));
    // The account can still start the server and stop it normally; only the writes to root's files
    // are affected.
    ASSERT_TRUE(testsupport::WaitUntilListening(Port)) << testsupport::ReadFile(Dir.File("account-errors.txt"));
    accountStart.Signal(SIGTERM);
    EXPECT_EQ(accountStart.WaitForExit(), 0);
    const std::string accountErrors = testsupport::ReadFile(Dir.File("account-errors.txt"));
    EXPECT_NE(accountErrors.find("kx720hand: warning: " + lostOwner), std::string::npos) << accountErrors;
    EXPECT_NE(accountErrors.find(lost), std::string::npos) << accountErrors;
}

TEST_F(DiagnosticsProcessTest, CheckOfAMissingDataDirectoryFails)
{
    // The slash is added by hand because the message quotes the directory as it was given, and the
    // other values of Data end in one as well.
    Data = Dir.File("absent") + "/";
    const auto run = Check();
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_NE(run.Output.find("FAIL  data directory " + Data + " does not exist\n"), std::string::npos) << run.Output;
}

}  // namespace
