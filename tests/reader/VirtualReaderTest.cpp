// The virtual reader itself: its card model on hand-made reports, its control channel and its trace.
#include <gtest/gtest.h>
#include <unistd.h>

#ifdef _WIN32
#include <winsock2.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include <algorithm>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "reader/include/kx720reader.h"
#include "reader/shared/Sockets.h"
#include "reader/src/ReaderCore.h"
#include "tests/support/ReaderFixture.h"
#include "tools/virtual-reader/ControlChannel.h"

namespace kx720 {
namespace {

// Bytes not given stay zero, as in a short command padded to the full report. The list must not be
// longer than a Report, since std::copy does not check the target's size.
Report Command(std::vector<uint8_t> bytes)
{
    Report command{};
    std::copy(bytes.begin(), bytes.end(), command.begin());
    return command;
}

// The default argument is the code that the reader accepts; tests pass another one to provoke a
// refusal.
Report LoginCommand(std::array<uint8_t, 5> code = BuiltInLoginCode)
{
    return Command({1, 0x7A, code[0], code[1], code[2], code[3], code[4]});
}

std::vector<uint8_t> Head(const Report& reply, int count)
{
    return Bytes(reply, 0, count);
}

TEST(CardModelTest, CardCommandsNeedALoginAndATag)
{
    CardModel model;
    const Report readTag = Command({1, 0x64});
    // There is no tag yet either, so this also fixes the order of the checks: a missing login is
    // reported before a missing tag.
    EXPECT_EQ(Head(model.Answer(readTag), 3), (std::vector<uint8_t>{InputReportId, 0x64, StatusNotLoggedIn}));
    EXPECT_EQ(model.Answer(LoginCommand())[2], StatusDone);
    EXPECT_EQ(model.Answer(readTag)[2], StatusNoTag);

    VirtualTag tag;
    tag.tagId = {0x11, 0x22, 0x33, 0x44};
    model.PlaceTag(tag);
    // The id follows the status byte in the order in which it is stored; the reversal seen by
    // callers of ReadRFID is not made here.
    EXPECT_EQ(Head(model.Answer(readTag), 7), (std::vector<uint8_t>{InputReportId, 0x64, 0, 0x11, 0x22, 0x33, 0x44}));

    EXPECT_EQ(model.Answer(LoginCommand({1, 2, 3, 4, 5}))[2], StatusNotLoggedIn) << "a wrong code is refused";
    EXPECT_FALSE(model.LoggedIn()) << "and logs out";
    // The tag still lies on the reader, so this refusal can come only from the lost login.
    EXPECT_EQ(model.Answer(readTag)[2], StatusNotLoggedIn);
}

TEST(CardModelTest, ReaderCommandsAnswerWithoutLoginOrTag)
{
    CardModel model;
    EXPECT_EQ(Head(model.Answer(Command({1, 0x56, 0})), 12),
              (std::vector<uint8_t>{InputReportId, 0x56, 0, 'K', 'X', '7', '2', '0', ' ', '1', '.', '0'}));
    EXPECT_EQ(model.Answer(Command({1, 0x6F, 8}))[2], StatusDone);
    EXPECT_EQ(model.Answer(Command({1, 0x62}))[2], StatusNoTag) << "identifiers need a tag but no login";
    // The reply repeats the unknown command code, so a caller can still match it to its command.
    EXPECT_EQ(Head(model.Answer(Command({1, 0x01})), 3),
              (std::vector<uint8_t>{InputReportId, 0x01, StatusUnknownCommand}));
}

TEST(CardModelTest, ClockKeepsTheWrittenValueLittleEndian)
{
    CardModel model;
    model.Answer(Command({1, 0xC9, 0x00, 0x3B, 0x3D, 0x4B}));  // 0x4B3D3B00: 2010-01-01 00:00:00 UTC
    const Report reply = model.Answer(Command({1, 0xC8}));
    // The value starts at byte 3, lowest byte first. The top byte is widened before the shift
    // because 0x80 or more shifted by 24 would not fit in a signed int.
    const uint32_t value = reply[3] | reply[4] << 8 | reply[5] << 16 | static_cast<uint32_t>(reply[6]) << 24;
    EXPECT_GE(value, 0x4B3D3B00u);
    // The 5 seconds of slack allow for a slow machine between the write and the read.
    EXPECT_LE(value, 0x4B3D3B00u + 5) << "the clock runs on from the written value";
}

TEST(CardModelTest, IssuePairsTheTagAndClearUndoesItAnsweringTheTagId)
{
    CardModel model;
    VirtualTag tag;
    tag.tagId = {0xA1, 0xA2, 0xA3, 0xA4};
    model.PlaceTag(tag);
    model.Answer(LoginCommand());

    // Byte 2 is the issue mode and the four bytes after it are the issue data, which the reply
    // repeats.
    EXPECT_EQ(Head(model.Answer(Command({1, 0x91, 2, 0x11, 0x22, 0x33, 0x44})), 7),
              (std::vector<uint8_t>{InputReportId, 0x91, 0, 0x11, 0x22, 0x33, 0x44}));
    EXPECT_EQ(model.Tag()->issueMode, 2);
    EXPECT_EQ(model.Tag()->issueData, (std::array<uint8_t, 4>{0x11, 0x22, 0x33, 0x44}));

    // The four 9s sent along do not come back: the answer holds the tag's own id, so it differs
    // from the data of the issue above.
    EXPECT_EQ(Head(model.Answer(Command({1, 0x8E, 1, 9, 9, 9, 9})), 7),
              (std::vector<uint8_t>{InputReportId, 0x8E, 0, 0xA1, 0xA2, 0xA3, 0xA4}));
    EXPECT_EQ(model.Tag()->issueMode, 0);

    // Mode 3 for an issue and 0 for a clear are both out of range. The tag's mode stays 0 after
    // them, so a refused command changes nothing.
    EXPECT_EQ(model.Answer(Command({1, 0x91, 3, 1, 2, 3, 4}))[2], StatusBadParameter);
    EXPECT_EQ(model.Answer(Command({1, 0x8E, 0}))[2], StatusBadParameter);
    EXPECT_EQ(model.Tag()->issueMode, 0);
}

TEST(CardModelTest, WritesAnswerWhatIsStored)
{
    CardModel model;
    model.PlaceTag(VirtualTag());
    model.Answer(LoginCommand());
    // One write command, the command that reads the same value back, and the bytes expected from
    // both.
    struct WriteCase {
        std::vector<uint8_t> write;
        std::vector<uint8_t> read;
        std::vector<uint8_t> stored;
    };
    // All cases run on one model and one tag. In the 0x6D case the block number 13 comes before
    // the data, and the reply to the write leaves it out.
    const WriteCase cases[] = {
        {{1, 0x6A, 0x00, 0x12, 0x05, 0x34}, {1, 0x65}, {0x00, 0x12, 0x05, 0x34}},
        {{1, 0x6B, 0x00, 0x00, 0x90, 0x00}, {1, 0x66}, {0x00, 0x00, 0x90, 0x00}},
        {{1, 0x6C, 0x4B, 0x45, 0x59, 0x21}, {1, 0x67}, {0x4B, 0x45, 0x59, 0x21}},
        {{1, 0x6D, 13, 0x12, 0x34, 0xFF, 0xFF}, {1, 0x6E, 13}, {0x12, 0x34, 0xFF, 0xFF}},
        {{1, 0x69, 0xC1, 0xC2, 0xC3, 0xC4}, {1, 0x64}, {0xC1, 0xC2, 0xC3, 0xC4}},
        {{1, 0x8D, 1, 2, 3, 4, 5}, {1, 0x62}, {1, 2, 3, 4, 5}},
    };
    for (const WriteCase& c : cases) {
        const Report written = model.Answer(Command(c.write));
        EXPECT_EQ(written[2], StatusDone);
        // The reply to the write and the later read both carry the value from byte 3 on. Checking
        // both shows that the write was stored and not merely repeated. The length follows the
        // case: 5 bytes for the last one, 4 for the others.
        EXPECT_EQ(Bytes(written, 3, c.stored.size()), c.stored);
        EXPECT_EQ(Bytes(model.Answer(Command(c.read)), 3, c.stored.size()), c.stored);
    }
}

TEST(TraceLineTest, HexOfTheWholeReportWithItsDirection)
{
    Report report{};
    report[0] = 0x01;
    report[1] = 0x7A;
    report[19] = 0xFE;
    // All 20 bytes are written, zeros included, so each line has the same length. The flag true
    // marks a command and gives the > sign, false a reply.
    EXPECT_EQ(TraceLine({true, report}), "> 01 7A 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 FE");
    EXPECT_EQ(TraceLine({false, report}).substr(0, 8), "< 01 7A ");
}

TEST(VirtualReaderTest, NeverReplacesAFileThatIsNotASocket)
{
    // mkstemp fills in the name and creates the file, so the path is already taken by an ordinary
    // file when the reader is constructed on it.
    char pattern[] = "/tmp/kx720-notasocket-XXXXXX";
    const int fd = ::mkstemp(pattern);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "keep", 4), 4);
    ::close(fd);
    EXPECT_THROW(VirtualReader reader(pattern), std::system_error);
    std::ifstream kept(pattern);
    std::string content;
    kept >> content;
    ::unlink(pattern);
    // The exception alone would not prove enough, as the file could have been removed or emptied
    // before it was thrown.
    EXPECT_EQ(content, "keep");
}

// One connection to a virtual reader on TCP from the loopback source address 127.0.0.sourceHost (each a host
// of its own): sends 20-byte command reports and takes their replies, framed as the library frames them.
class TcpHost {
public:
    TcpHost(const std::string& address, uint8_t sourceHost = 1)
        : FSocket(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP))
    {
        // The result is used below without a check, so address must be a valid TCP address, such
        // as the one Address() returns for a reader on TCP.
        const std::optional<net::TcpAddress> reader = net::ParseTcpAddress(address);
        sockaddr_in source{};
        source.sin_family = AF_INET;
        // The host number goes into the last byte of the loopback network: 3 gives 0x7F000003. The
        // source port stays 0, so the system picks one.
        source.sin_addr.s_addr = htonl(0x7F000000u | sourceHost);
        sockaddr_in target = source;
        target.sin_addr.s_addr = htonl(0x7F000001u);
        target.sin_port = htons(reader->port);
        // Binding comes before connecting, because otherwise the system would choose the source
        // address and two hosts would look alike to the reader.
        EXPECT_EQ(::bind(FSocket, reinterpret_cast<const sockaddr*>(&source), sizeof(source)), 0);
        EXPECT_EQ(::connect(FSocket, reinterpret_cast<const sockaddr*>(&target), sizeof(target)), 0);
    }
    ~TcpHost() { net::CloseSocket(FSocket); }
    // The object owns its socket; a copy would close the same handle a second time.
    TcpHost(const TcpHost&) = delete;
    TcpHost& operator=(const TcpHost&) = delete;

    // The reply to command; all zero (and a failure) when none comes.
    Report Exchange(const Report& command)
    {
        const std::vector<uint8_t> framed = net::Frame(command.data(), command.size());
        EXPECT_EQ(net::Send(FSocket, framed.data(), framed.size()), static_cast<long>(framed.size()));
        // TCP is a byte stream, so a reply may arrive in parts. Frames already collected are tried
        // first, and only when none is complete does the loop wait for more bytes.
        for (;;) {
            if (const std::optional<std::vector<uint8_t>> packet = FFrames.Next()) {
                Report reply{};
                // A packet shorter than a report leaves zeros at the end, and a longer one is cut
                // to the report's size.
                std::copy_n(packet->begin(), std::min(packet->size(), reply.size()), reply.begin());
                return reply;
            }
            uint8_t received[256];
            const long length = net::ReceiveWithin(FSocket, received, sizeof(received), 30000);
            // A timeout, an error and a closed connection all end here. The failure is recorded at
            // once because the status byte of an all-zero report would read as StatusDone.
            if (length <= 0) {
                ADD_FAILURE() << "no reply";
                return {};
            }
            FFrames.Add(received, static_cast<size_t>(length));
        }
    }

private:
    net::SocketHandle FSocket;
    // Keeps bytes beyond the current reply for the next Exchange() on the same connection.
    net::FrameCollector FFrames;
};

TEST(VirtualReaderHostsTest, EachHostLogsInForItself)
{
    VirtualReader reader("tcp:127.0.0.1:0");
    reader.PlaceTag({{0x11, 0x22, 0x33, 0x44}});
    const Report readTag = Command({1, 0x64});
    {
        // The inner scope closes this connection before the next one opens from the same source
        // address, so only the address links the two.
        TcpHost a(reader.Address(), 2);
        EXPECT_EQ(Head(a.Exchange(LoginCommand()), 3), (std::vector<uint8_t>{InputReportId, 0x7A, StatusDone}));
    }
    TcpHost a(reader.Address(), 2);
    TcpHost b(reader.Address(), 3);
    EXPECT_EQ(Head(b.Exchange(readTag), 3), (std::vector<uint8_t>{InputReportId, 0x64, StatusNotLoggedIn}))
        << "A's login does not let B read";
    EXPECT_EQ(Head(b.Exchange(Command({1, 0x6A, 1, 2, 3, 4})), 3),
              (std::vector<uint8_t>{InputReportId, 0x6A, StatusNotLoggedIn}))
        << "nor write";
    EXPECT_EQ(Head(a.Exchange(readTag), 7),
              (std::vector<uint8_t>{InputReportId, 0x64, StatusDone, 0x11, 0x22, 0x33, 0x44}))
        << "A's login outlives its connection, as the library's calls each connect anew";
    // Wrong codes from one host must affect that host alone, so A's read is tried again right
    // afterwards.
    EXPECT_EQ(b.Exchange(LoginCommand({1, 2, 3, 4, 5}))[2], StatusNotLoggedIn);
    EXPECT_EQ(a.Exchange(readTag)[2], StatusDone) << "B's failed login does not log A out";
    // Compared with the value of a fresh tag, because a refusal in the reply does not by itself
    // show that nothing was stored.
    EXPECT_EQ(reader.Tag()->handData, (VirtualTag{}.handData)) << "B wrote nothing";
}

TEST(VirtualReaderTraceTest, KeepsOnlyTheLatestEntries)
{
    VirtualReader reader("tcp:127.0.0.1:0");
    TcpHost host(reader.Address());
    host.Exchange(Command({1, 0x6F, 9}));  // the oldest command and reply: they make way
    // Each exchange adds a command and a reply, so half of MaxTraceEntries exchanges fill the
    // trace exactly and push out the two entries of the first one.
    for (size_t i = 0; i < MaxTraceEntries / 2; ++i)
        host.Exchange(Command({1, 0x56, 0}));
    const std::vector<TraceEntry> trace = reader.Trace();
    ASSERT_EQ(trace.size(), MaxTraceEntries);
    EXPECT_TRUE(
        std::none_of(trace.begin(), trace.end(), [](const TraceEntry& entry) { return entry.report[1] == 0x6F; }));
    // A command first and a reply last show that whole exchanges were dropped and the order was
    // kept.
    EXPECT_TRUE(trace.front().command);
    EXPECT_FALSE(trace.back().command);
}

class ControlChannelTest : public ReaderFixture {};

TEST_F(ControlChannelTest, CommandsAndTheirAnswers)
{
    ControlChannel control(Reader());
    // The order matters: the first block line needs an empty reader, and the later one needs the
    // tag from the accepted place line. Wrong arguments get an error naming the command's form,
    // while a wrong word or capital letters make the command unknown.
    const std::pair<std::string, std::string> lines[] = {
        {"block 1 00000000", "error: no tag on the reader"},
        {"place 1122334", "error: the tag id takes 8 hexadecimal digits"},
        {"place 1122334G", "error: the tag id takes 8 hexadecimal digits"},
        {"place 11223344 hand=0012", "error: bad field hand=0012"},
        {"place 11223344 colour=red", "error: bad field colour=red"},
        {"place 11223344 hand=0012ff34 type=00009000 4100=0102030405", "ok"},
        {"block 256 00000000", "error: block takes a number 0-255 and 8 hexadecimal digits"},
        {"block 13 1234FFFF", "ok"},
        {"status 256", "error: status takes a number 0-255 and an optional command code of 2 hexadecimal digits"},
        {"status -1", "error: status takes a number 0-255 and an optional command code of 2 hexadecimal digits"},
        {"status 5 123", "error: status takes a number 0-255 and an optional command code of 2 hexadecimal digits"},
        {"echo 7", "error: echo takes 2 hexadecimal digits and an optional command code of 2 hexadecimal digits"},
        {"remove after", "error: unknown command (try help)"},
        {"remove after 6", "error: remove after takes a command code of 2 hexadecimal digits"},
        {"delay 10ms", "error: delay takes milliseconds 0-600000"},
        {"silent maybe", "error: unknown command (try help)"},
        {"PLACE 11223344", "error: unknown command (try help)"},
        {"", ""},
    };
    for (const auto& [line, answer] : lines)
        EXPECT_EQ(control.Execute(line), answer) << line;

    // The tag must hold just what the one accepted place line and the one accepted block line gave
    // it; the rejected lines leave no mark.
    const std::optional<VirtualTag> tag = Reader().Tag();
    ASSERT_TRUE(tag);
    EXPECT_EQ(tag->tagId, (std::array<uint8_t, 4>{0x11, 0x22, 0x33, 0x44}));
    EXPECT_EQ(tag->handData, (std::array<uint8_t, 4>{0x00, 0x12, 0xFF, 0x34}));
    EXPECT_EQ(tag->handType, (std::array<uint8_t, 4>{0x00, 0x00, 0x90, 0x00}));
    EXPECT_EQ(tag->id4100, (std::array<uint8_t, 5>{1, 2, 3, 4, 5}));
    EXPECT_EQ(tag->blocks[13], (std::array<uint8_t, 4>{0x12, 0x34, 0xFF, 0xFF}));
    // Lower-case digits come back in upper case, fields not given show as zeros, and block 13, the
    // one written above, is listed on a line of its own.
    EXPECT_EQ(control.Execute("show"),
              "tag 11223344 hand 0012FF34 type 00009000 key 00000000 trace 00000000 4100 0102030405 "
              "tm 0000000000000000 not issued\nblock 13 1234FFFF");
    EXPECT_EQ(control.Execute("remove"), "ok");
    EXPECT_EQ(control.Execute("show"), "no tag");
    EXPECT_FALSE(control.QuitRequested());
    EXPECT_EQ(control.Execute("quit"), "ok");
    EXPECT_TRUE(control.QuitRequested());
}

TEST_F(ControlChannelTest, ModesChangeHowTheReaderAnswers)
{
    ControlChannel control(Reader());
    ASSERT_EQ(control.Execute("status 9"), "ok");
    EXPECT_EQ(RDSound(1), 9);
    EXPECT_EQ(RDSound(1), 0) << "only the next command";
    ASSERT_EQ(control.Execute("delay 50"), "ok");
    EXPECT_EQ(RDSound(1), 0) << "a delay below the reply timeout is only slower";
    EXPECT_EQ(control.Execute("place 01020304"), "ok");
    uint8_t card[4] = {};
    EXPECT_EQ(ReadRFID(card), KX720_RC_OK);
}

TEST_F(ControlChannelTest, FailuresAimedAtOneCommandCode)
{
    ControlChannel control(Reader());
    PlaceTag({1, 2, 3, 4});
    uint8_t card[4] = {};
    ASSERT_EQ(control.Execute("status 7 64"), "ok");
    EXPECT_EQ(ReadRFID(card), KX720_RC_READER_STATUS + 7) << "the login passes, the tag read gets the status";
    EXPECT_EQ(ReadRFID(card), KX720_RC_OK) << "only once";
    ASSERT_EQ(control.Execute("echo 65 64"), "ok");
    EXPECT_EQ(ReadRFID(card), KX720_RC_NO_REPLY) << "a reply to another command";
    ASSERT_EQ(control.Execute("status 0"), "ok");
    ASSERT_EQ(control.Execute("echo 99"), "ok");
    EXPECT_EQ(RDSound(1), 0) << "echo replaces a pending status: RDSound sees status 0 whatever the echo";
    EXPECT_EQ(ReadRFID(card), KX720_RC_OK);
}

TEST_F(ControlChannelTest, RemoveAfterTakesTheTagOnceThatCommandIsAnswered)
{
    ControlChannel control(Reader());
    PlaceTag({1, 2, 3, 4});
    ASSERT_EQ(control.Execute("remove after 65"), "ok");
    uint8_t card[4] = {};
    EXPECT_EQ(ReadRFID(card), KX720_RC_OK) << "another command leaves the tag";
    uint8_t handCode[4] = {};
    EXPECT_EQ(GetHandId(handCode), KX720_RC_OK) << "the command itself is answered with the tag";
    EXPECT_FALSE(Reader().Tag());
    EXPECT_EQ(ReadRFID(card), KX720_RC_READER_STATUS + StatusNoTag);
}

TEST_F(ControlChannelTest, TraceFileHoldsOneHexLinePerReport)
{
    char pattern[] = "/tmp/kx720-trace-XXXXXX";
    // Only the unique name is needed, so the descriptor is closed and the reader opens the file
    // itself by its path.
    const int fd = ::mkstemp(pattern);
    ASSERT_GE(fd, 0);
    ::close(fd);
    VirtualReaderOptions options;
    options.traceFile = pattern;
    // The trace file is an option given when a reader is made, so the fixture's reader has to be
    // started afresh.
    RestartReader(options);
    EXPECT_EQ(RDSound(SoundCleared), 0);

    // The reader is still running here, so its lines must already be in the file when RDSound
    // returns.
    std::ifstream trace(pattern);
    std::vector<std::string> lines;
    for (std::string line; std::getline(trace, line);)
        lines.push_back(line);
    ::unlink(pattern);
    // RDSound needs no login, so there is a single exchange: one command and one reply.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].substr(0, 11), "> 01 6F 09 ");
    EXPECT_EQ(lines[1], "< 01 6F 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00");
}

}  // namespace
}  // namespace kx720
