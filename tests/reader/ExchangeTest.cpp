// The exchange core against a fake HID backend: reader search, reply checks and the timeout's effects,
// with reports made by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <deque>
#include <new>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "reader/include/kx720reader.h"
#include "reader/src/ReaderBackend.h"
#include "reader/src/ReaderCore.h"

namespace kx720 {
namespace {

using Report = std::array<uint8_t, ReportSize>;

// What the fake platform shows and what it saw. A read with no queued reply times out at once.
struct FakeHid {
    std::vector<HidInterface> interfaces;
    std::set<std::string> unopenable;
    std::vector<std::string> opened;
    std::deque<Report> replies;
    std::vector<Report> written;
    int openDevices = 0;
    bool enumerateThrows = false;  // as a platform call that runs out of memory or meets a null path
    bool readThrows = false;
};

// The backend's functions capture nothing and share their state through this one object. SetUp
// replaces it as a whole, so queued replies, failure switches and counts don't carry over from
// test to test.
FakeHid fake;
int deviceToken;  // any non-null address serves as the open device

// The entries stand in this order: enumerate, open, write, read, close. Open and close move
// openDevices up and down, which is how a test sees a handle that was kept too long or closed
// twice.
const ReaderBackend FakeBackend{
    [] {
        if (fake.enumerateThrows)
            throw std::logic_error("enumeration failed");
        return fake.interfaces;
    },
    [](const std::string& path) -> void* {
        // A refused path is left out of opened, so that list holds successful opens only.
        if (fake.unopenable.count(path))
            return nullptr;
        fake.opened.push_back(path);
        ++fake.openDevices;
        return &deviceToken;
    },
    [](void*, const uint8_t* report) {
        Report copy;
        std::copy_n(report, ReportSize, copy.begin());
        fake.written.push_back(copy);
        return true;
    },
    [](void*, uint8_t* report, int) {
        if (fake.readThrows)
            throw std::bad_alloc();
        // Replies are not matched to commands: a read takes the front of the queue whatever was
        // written last. That lets a test queue a wrong or late reply, and an empty queue acts as a
        // timeout without any waiting.
        if (fake.replies.empty())
            return 0;
        std::copy(fake.replies.front().begin(), fake.replies.front().end(), report);
        fake.replies.pop_front();
        return ReportSize;
    },
    [](void*) { --fake.openDevices; },
};

HidInterface Reader(const std::string& path)
{
    return {path, ReaderVendorId, ReaderProductId};
}
HidInterface Other(const std::string& path)
{
    return {path, 0x046D, 0xC52B};
}

// Builds a reply as report id, echoed command code, status, then data from byte 3 on; the bytes
// after the data stay zero. The data must fit in the ReportSize - 3 bytes that remain, as the copy
// doesn't check it.
Report Reply(uint8_t echo, uint8_t status, std::vector<uint8_t> data = {})
{
    Report reply{0x01, echo, status};
    std::copy(data.begin(), data.end(), reply.begin() + 3);
    return reply;
}

class ExchangeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fake = FakeHid{};
        InstallBackend(&FakeBackend);
    }
    void TearDown() override
    {
        // The reader is closed while the fake is still installed, so that the close reaches the
        // fake and its count can be checked. Every test thus also proves that each successful open
        // was matched by a close.
        CloseReader();
        EXPECT_EQ(fake.openDevices, 0);
        InstallBackend(nullptr);
    }
};

TEST_F(ExchangeTest, FirstMatchingInterfaceInEnumerationOrderIsUsedOnEveryCall)
{
    fake.interfaces = {Other("/dev/hidraw0"), Reader("/dev/hidraw1"), Reader("/dev/hidraw2")};
    EXPECT_EQ(OpenReader(1), 1);
    EXPECT_EQ(OpenReader(1), 1);
    EXPECT_EQ(fake.opened, (std::vector<std::string>{"/dev/hidraw1", "/dev/hidraw1"}));
}

// A failed open does not end the search: hidraw1 matches but refuses, so hidraw2 is tried next.
TEST_F(ExchangeTest, MatchingInterfaceThatCannotBeOpenedIsPassedOver)
{
    fake.interfaces = {Reader("/dev/hidraw1"), Reader("/dev/hidraw2")};
    fake.unopenable = {"/dev/hidraw1"};
    EXPECT_EQ(OpenReader(1), 1);
    EXPECT_EQ(fake.opened, std::vector<std::string>{"/dev/hidraw2"});
}

TEST_F(ExchangeTest, OnlyTheFirst128InterfacesAreSearched)
{
    // 127 foreign interfaces put the reader at position 128, the last one searched. The insertion
    // at the front further down moves it to 129, out of reach.
    for (int i = 0; i < 127; ++i)
        fake.interfaces.push_back(Other("/dev/other" + std::to_string(i)));
    fake.interfaces.push_back(Reader("/dev/reader128"));
    EXPECT_EQ(OpenReader(1), 1) << "the 128th interface is searched";

    fake.interfaces.insert(fake.interfaces.begin(), Other("/dev/pushed"));
    EXPECT_EQ(OpenReader(1), 0) << "the 129th is not";
    uint8_t card[4] = {9, 9, 9, 9};
    EXPECT_EQ(ReadRFID(card), KX720_RC_NO_READER);
}

TEST_F(ExchangeTest, NoReaderGivesOpenReaderZeroAndCardExportsOne)
{
    // The second interface has the right vendor id but another product id, so it shows that both
    // ids must match.
    fake.interfaces = {Other("/dev/hidraw0"), {"/dev/hidraw1", ReaderVendorId, 0x5751}};
    EXPECT_EQ(OpenReader(1), 0);
    uint8_t buffer[9] = {};
    EXPECT_EQ(LoginCard(), KX720_RC_NO_READER);
    EXPECT_EQ(ReadBLK(1, buffer), KX720_RC_NO_READER);
    EXPECT_EQ(RDSound(SoundWritten), KX720_RC_NO_READER);
    EXPECT_EQ(GetReaderVersion(buffer), KX720_RC_NO_READER);
    EXPECT_TRUE(fake.written.empty());
}

// An exception inside the library never reaches the caller: the export answers its failure code, the reader is
// released, and the next call works normally.
TEST_F(ExchangeTest, ExceptionInTheBackendBecomesTheExportsFailureCode)
{
    fake.interfaces = {Reader("/dev/hidraw1")};
    fake.enumerateThrows = true;
    uint8_t bytes[9] = {};
    char text[12] = {};
    // OpenReader reports failure as 0, whereas the card exports answer KX720_RC_NO_READER, so the
    // same exception shows up as two different values.
    EXPECT_EQ(OpenReader(1), 0);
    EXPECT_EQ(LoginCard(), KX720_RC_NO_READER);
    EXPECT_EQ(ReadRFID(bytes), KX720_RC_NO_READER);
    EXPECT_EQ(SetCard(bytes), KX720_RC_NO_READER);
    EXPECT_EQ(GetHandId(bytes), KX720_RC_NO_READER);
    EXPECT_EQ(pbReadRFID(text), KX720_RC_NO_READER);
    EXPECT_EQ(pbRead4100RFID(text), KX720_RC_NO_READER) << "the nested export's failure passes through its twin";
    EXPECT_EQ(RDSound(SoundWritten), KX720_RC_NO_READER);

    fake.enumerateThrows = false;
    // Enumeration and opening now succeed and the exception comes from the first read, when a
    // device is already open and has to be given back.
    fake.readThrows = true;
    EXPECT_EQ(ReadRFID(bytes), KX720_RC_NO_READER);
    EXPECT_EQ(fake.openDevices, 0) << "the reader opened before the exception is released";

    fake.readThrows = false;
    // ReadRFID logs in before it reads the tag, so it needs two replies in this order. The last of
    // the four tag bytes, 0x44, ends up first in the caller's buffer.
    fake.replies = {Reply(cmdLogin, 0), Reply(cmdReadTagId, 0, {0x11, 0x22, 0x33, 0x44})};
    EXPECT_EQ(ReadRFID(bytes), KX720_RC_OK);
    EXPECT_EQ(bytes[0], 0x44);
}

// One reply and the results expected from the two checks. A nonzero status is returned plus 2, so
// status 1 gives 3 and status 255 gives 257. With a wrong echo and status 5, EchoFirst gives
// KX720_RC_NO_REPLY, while StatusFirst gives 5 + 2 = 7.
struct ReplyCheckCase {
    uint8_t echo;
    uint8_t status;
    int32_t echoFirst;
    int32_t statusFirst;
};

TEST_F(ExchangeTest, ReplyChecksJudgeEchoAndStatusInTheirOrder)
{
    const ReplyCheckCase cases[] = {
        {cmdReadTagId, 0, KX720_RC_OK, KX720_RC_OK},
        {cmdReadTagId, 1, 3, 3},
        {cmdReadTagId, 255, 257, 257},  // the status counts as an unsigned byte
        {cmdReadKey, 0, KX720_RC_NO_REPLY, KX720_RC_NO_REPLY},
        {cmdReadKey, 5, KX720_RC_NO_REPLY, 7},         // the only case where the orders differ
        {0, 0, KX720_RC_NO_REPLY, KX720_RC_NO_REPLY},  // what a timeout leaves
    };
    fake.interfaces = {Reader("/dev/hidraw0")};
    for (const ReplyCheckCase& c : cases) {
        fake.replies = {Reply(c.echo, c.status)};
        ExportGuard guard;
        ASSERT_TRUE(OpenAndExchange(cmdReadTagId));
        EXPECT_EQ(EchoFirst(cmdReadTagId), c.echoFirst) << int(c.echo) << '/' << int(c.status);
        EXPECT_EQ(StatusFirst(cmdReadTagId), c.statusFirst) << int(c.echo) << '/' << int(c.status);
    }
}

TEST_F(ExchangeTest, TimeoutZeroesTheReplyAndSilencesLaterWritesOfTheSameOpen)
{
    fake.interfaces = {Reader("/dev/hidraw0")};
    ExportGuard guard;
    ASSERT_TRUE(OpenDevice());
    // This first exchange fills the reply buffer with nonzero bytes, since zeroing could not be
    // seen in a buffer that was already zero. The third data byte lands at index 3 + 2 = 5.
    fake.replies = {Reply(cmdReadVersion, 0, {1, 2, 3})};
    SetCommand(cmdReadVersion, {0});
    Exchange();
    ASSERT_EQ(ReplyReport()[5], 3);

    SetCommand(cmdReadTagId);
    Exchange();  // times out
    EXPECT_TRUE(std::all_of(ReplyReport(), ReplyReport() + ReportSize, [](uint8_t b) { return b == 0; }));

    fake.replies = {Reply(cmdReadTagId, 0, {0x11})};  // the late reply
    SetCommand(cmdReadKey);
    Exchange();
    EXPECT_EQ(fake.written.size(), 2u) << "nothing is written after the timeout";
    EXPECT_EQ(ReplyReport()[1], cmdReadTagId) << "the read still takes the late reply";
    EXPECT_EQ(EchoFirst(cmdReadKey), KX720_RC_NO_REPLY);

    // No command is set before this exchange: the one that was held back is still in the command
    // buffer and goes out now, as the third write.
    ASSERT_TRUE(OpenDevice());
    Exchange();
    EXPECT_EQ(fake.written.size(), 3u) << "a new open writes again";
}

TEST_F(ExchangeTest, CommandBytesNotSetCarryOverAndReportIdIsOne)
{
    fake.interfaces = {Reader("/dev/hidraw0")};
    uint8_t block[4] = {0x11, 0x22, 0x33, 0x44};
    // Neither command is answered, and the results are ignored because only the written reports
    // matter. The second is written despite the first one's timeout because it goes out under a
    // new open. 300 is 256 + 44, hence block 44 in its report.
    WriteBLK(5, block);
    ReadBLK(300, block);
    ASSERT_EQ(fake.written.size(), 2u);
    EXPECT_EQ(fake.written[0], (Report{1, cmdWriteBlock, 5, 0x11, 0x22, 0x33, 0x44}));
    EXPECT_EQ(fake.written[1], (Report{1, cmdReadBlock, 44, 0x11, 0x22, 0x33, 0x44}))
        << "block 300 goes out as its low byte; C[3..6] keep the write's bytes";
}

TEST_F(ExchangeTest, ReplyDataIsCopiedBeforeItIsJudged)
{
    fake.interfaces = {Reader("/dev/hidraw0")};
    // The reply has both a wrong echo and a nonzero status. KX720_RC_NO_REPLY shows that ReadBLK
    // judges the echo first; judging the status first would give 6 + 2 = 8. The data reaches the
    // caller's buffer even so.
    fake.replies = {Reply(cmdReadKey, 6, {0xA1, 0xA2, 0xA3, 0xA4})};
    uint8_t block[4] = {};
    EXPECT_EQ(ReadBLK(12, block), KX720_RC_NO_REPLY) << "wrong echo";
    EXPECT_EQ(std::vector<uint8_t>(block, block + 4), (std::vector<uint8_t>{0xA1, 0xA2, 0xA3, 0xA4}));
}

TEST_F(ExchangeTest, ReaderShapeExportsWithoutReplyCopyZerosAndReportWhatTheirCheckGives)
{
    fake.interfaces = {Reader("/dev/hidraw0")};
    // The buffers start as nines so that the zeros found afterwards must have been copied from the
    // reply that the timeout cleared.
    uint8_t block[4] = {9, 9, 9, 9};
    EXPECT_EQ(ReadBLK(12, block), KX720_RC_NO_REPLY);
    EXPECT_EQ(std::vector<uint8_t>(block, block + 4), std::vector<uint8_t>(4, 0));
    uint8_t version[9] = {9, 9, 9, 9, 9, 9, 9, 9, 9};
    EXPECT_EQ(GetReaderVersion(version), KX720_RC_OK) << "the version never reports a missing reply";
    EXPECT_EQ(std::vector<uint8_t>(version, version + 9), std::vector<uint8_t>(9, 0));
    EXPECT_EQ(RDSound(SoundWritten), 0) << "the sound returns the status byte, 0 without a reply";
}

TEST_F(ExchangeTest, CloseReaderTwiceAndWithNothingOpenDoesNothing)
{
    fake.interfaces = {Reader("/dev/hidraw0")};
    EXPECT_EQ(CloseReader(), 0);
    ASSERT_EQ(OpenReader(1), 1);
    EXPECT_EQ(fake.openDevices, 1);
    // A second close that reached the backend would take the count to -1, so 0 proves that it did
    // nothing.
    CloseReader();
    CloseReader();
    EXPECT_EQ(fake.openDevices, 0);
}

TEST_F(ExchangeTest, OpenReaderWhenOpenReleasesTheOldHandleFirst)
{
    fake.interfaces = {Reader("/dev/hidraw0")};
    ASSERT_EQ(OpenReader(1), 1);
    ASSERT_EQ(OpenReader(1), 1);
    // Had the first handle been kept, two devices would be open here. Each open sends one sound
    // command, and OpenReader returns 1 although no reply to it is queued.
    EXPECT_EQ(fake.openDevices, 1);
    EXPECT_EQ(fake.written.size(), 2u);
    EXPECT_EQ(std::vector<uint8_t>(fake.written[1].begin(), fake.written[1].begin() + 3),
              (std::vector<uint8_t>{1, cmdSound, SoundOpened}));
}

}  // namespace
}  // namespace kx720
