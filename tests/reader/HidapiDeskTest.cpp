// The library through hidapi's hidraw backend on an emulated desk of HID devices (umockdev), reports going
// over the emulated node to a responder: finding the reader, the bytes on the wire, silence, signals and
// unplugging. Runs under umockdev-wrapper.
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "reader/include/kx720reader.h"
#include "reader/src/ReaderBackend.h"
#include "reader/src/ReaderCore.h"
#include "tests/reader/CoreSettings.h"
#include "tests/support/EmulatedHidDesk.h"
#include "tests/support/HidrawNodeTrace.h"

namespace kx720 {
namespace {

using Clock = std::chrono::steady_clock;
using Word = std::array<uint8_t, 4>;

// Byte values a terminal would turn into line ends, signals or flow control.
const Word AwkwardBytes{0x0D, 0x0A, 0x03, 0x13};

// The cast drops fractions, so 499.9 ms counts as 499 and a lower bound checked with this can't
// pass early. The steady clock keeps changes of the system time out of the result.
long long MillisecondsSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Only the id is set; the rest of the tag keeps its defaults.
VirtualTag TagWithId(Word tagId)
{
    VirtualTag tag;
    tag.tagId = tagId;
    return tag;
}

// Waits (generously) until ready holds; false if it never did.
bool PollUntil(const std::function<bool()>& ready)
{
    const Clock::time_point limit = Clock::now() + std::chrono::seconds(30);
    while (!ready()) {
        // The limit is looked at only after ready has answered false, so a condition that already
        // holds is never reported as timed out.
        if (Clock::now() > limit)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Whether the thread is asleep in a wait (state S in its /proc stat line).
bool Sleeping(pid_t thread)
{
    // The path takes the kernel's thread id from gettid, not a pthread_t. If the thread has ended,
    // the file does not open, line stays empty and the answer is false.
    std::ifstream stat("/proc/self/task/" + std::to_string(thread) + "/stat");
    std::string line;
    std::getline(stat, line);
    const size_t nameEnd = line.rfind(')');  // the thread's name may hold blanks and parentheses
    // The state letter follows the closing parenthesis and one blank, hence + 2. In "12 (a) b) S
    // 1" the search from the right finds the parenthesis after b, and two places on stands the S.
    // The size check keeps a cut-off line from being read past its end.
    return nameEnd != std::string::npos && nameEnd + 2 < line.size() && line[nameEnd + 2] == 'S';
}

// Byte 1 of a command report is its code. The order is kept, so comparing the list checks the
// sequence as well as the set of commands.
std::vector<uint8_t> Codes(const std::vector<Report>& commands)
{
    std::vector<uint8_t> codes;
    for (const Report& command : commands)
        codes.push_back(command[1]);
    return codes;
}

// Shared setup for the desk tests. TearDown closes the reader while the emulated desk still
// exists, because FDesk is destroyed only after TearDown has run, and it puts back settings such
// as a shortened reply timeout, which would otherwise carry over into the next test.
class HidapiDeskTest : public ::testing::Test {
protected:
    void SetUp() override { ::unsetenv("KX720_VIRTUAL_READER"); }
    void TearDown() override
    {
        CloseReader();
        RestoreShippedSettings();
    }

    // googletest builds a new fixture object for each test, so each one starts with a desk of its
    // own and slot numbers do not carry over.
    EmulatedHidDesk FDesk;
};

TEST_F(HidapiDeskTest, FindsTheReaderByVendorAndProductAmongOtherHidDevices)
{
    EXPECT_FALSE(VirtualReaderRequested());
    // The reader on this desk sits in slot 4, which is the number other tests use to unplug it or
    // ask for its node.
    EmulatedReaderResponder& reader = FDesk.AddReaderAmongOthers();
    reader.PlaceTag(TagWithId({0x0A, 0x1B, 0x2C, 0x3D}));
    Word card{};
    EXPECT_EQ(ReadRFID(card.data()), KX720_RC_OK);
    EXPECT_EQ(card, (Word{0x3D, 0x2C, 0x1B, 0x0A}));  // the caller gets the tag id lowest byte first
    EXPECT_EQ(OpenReader(1), 1);
    // The login and the tag id read come from ReadRFID; the sound is the one command OpenReader(1)
    // sends.
    EXPECT_EQ(Codes(reader.Commands()), (std::vector<uint8_t>{cmdLogin, cmdReadTagId, cmdSound}));
}

TEST_F(HidapiDeskTest, AReaderWithAnotherProductIdIsNotTheReader)
{
    FDesk.AddOtherHid(0, 0x046D, 0xC31C);
    // The product id is one above the reader's 0x5750, so this device differs from the real one in
    // that number alone.
    EmulatedReaderResponder& lookAlike = FDesk.AddReader(1, 0x5751);
    Word card{};
    EXPECT_EQ(OpenReader(1), 0);
    EXPECT_EQ(ReadRFID(card.data()), KX720_RC_NO_READER);
    // The responder records what reaches its node, so an empty list shows that the device was not
    // even tried with a login.
    EXPECT_TRUE(lookAlike.Commands().empty());
}

// One desk for both sides of the limit: building and tearing down 129 emulated devices takes seconds.
TEST_F(HidapiDeskTest, OnlyTheFirst128InterfacesAreSearched)
{
    // These fill slots 0 to MaxInterfaces - 1, which makes the reader added next the 129th
    // interface, one past the limit.
    for (int slot = 0; slot < MaxInterfaces; ++slot)
        FDesk.AddOtherHid(slot, 0x046D, 0xC31C);
    FDesk.AddReader(MaxInterfaces);
    Word card{};
    EXPECT_EQ(OpenReader(1), 0) << "found as the 129th interface";
    EXPECT_EQ(ReadRFID(card.data()), KX720_RC_NO_READER);
    // Removing one device ahead of the reader moves it from 129th to 128th place without touching
    // the reader itself.
    FDesk.Unplug(0);
    EXPECT_EQ(OpenReader(1), 1) << "not found as the 128th interface";
}

TEST_F(HidapiDeskTest, DevicesWithoutANodeBeforeTheReaderAreSkipped)
{
    FDesk.AddOtherHid(0, 0x046D, 0xC31C, false);
    // Matching ids are not enough to stop the search: this entry matches, but it has no node that
    // could be opened.
    FDesk.AddOtherHid(1, ReaderVendorId, ReaderProductId, false);  // a reader whose node is not there (yet)
    EmulatedReaderResponder& reader = FDesk.AddReader(2);
    reader.PlaceTag(TagWithId({4, 3, 2, 1}));
    const std::vector<HidInterface> listed = HidapiBackend().enumerate();
    // The enumeration still lists entries without a node, with an empty path. Passing over them is
    // left to the search that picks a reader.
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[1].path, "");
    EXPECT_EQ(listed[1].productId, ReaderProductId);
    Word card{};
    EXPECT_EQ(ReadRFID(card.data()), KX720_RC_OK);
    EXPECT_EQ(card, (Word{1, 2, 3, 4}));
}

TEST_F(HidapiDeskTest, ReportsCrossTheNodeByteForByte)
{
    EmulatedReaderResponder& reader = FDesk.AddReaderAmongOthers();
    reader.PlaceTag(TagWithId({}));
    // The nine bytes mix control characters with 0x00 and 0xFF, so a translation on the way, or a
    // copy that stops at a zero, would show in the comparison below.
    reader.EditModel([](CardModel& model) { model.version = {0x0D, 0x0A, 0x03, 0x13, 0x11, 0x7F, 0x1C, 0x00, 0xFF}; });
    Word block = AwkwardBytes;
    // WriteBLK and GetReaderVersion do not log in themselves, as the single cmdLogin in the list
    // below shows, so the login is a call of its own here.
    ASSERT_EQ(LoginCard(), KX720_RC_OK);
    EXPECT_EQ(WriteBLK(0x0A, block.data()), KX720_RC_OK);
    std::array<uint8_t, 9> version{};
    EXPECT_EQ(GetReaderVersion(version.data()), KX720_RC_OK);
    EXPECT_EQ(version, (std::array<uint8_t, 9>{0x0D, 0x0A, 0x03, 0x13, 0x11, 0x7F, 0x1C, 0x00, 0xFF}));

    const std::vector<Report> commands = reader.Commands();
    ASSERT_EQ(Codes(commands), (std::vector<uint8_t>{cmdLogin, cmdWriteBlock, cmdReadVersion}));
    // A block write holds the code in byte 1, the block number in byte 2 and the four data bytes
    // in bytes 3 to 6.
    const Report writeBlock{1, cmdWriteBlock, 0x0A, 0x0D, 0x0A, 0x03, 0x13};
    EXPECT_EQ(commands[1], writeBlock);
    // cmdReadVersion sets C[2] only; C[3..6] still carry the block's bytes.
    const Report readVersion{1, cmdReadVersion, 0x00, 0x0D, 0x0A, 0x03, 0x13};
    EXPECT_EQ(commands[2], readVersion);
}

// A wait the signal lands well inside: it is sent as soon as the thread sleeps in the wait.
constexpr int SignalledReplyTimeoutMs = 500;

// SIGUSR1 with a handler that only counts: it interrupts the wait it lands in.
class SignalledDeskTest : public HidapiDeskTest {
protected:
    void SetUp() override
    {
        HidapiDeskTest::SetUp();
        // The counter is static and outlives each fixture object. Without the reset, a count left
        // by an earlier test would look like this test's signal having been handled.
        FHandled = 0;
        struct sigaction action {};
        // A signal handler has to be a plain function pointer, so the lambda captures nothing and
        // counts in a static. The flags stay zero, without SA_RESTART, so an interrupted system
        // call returns with EINTR instead of being restarted by the kernel.
        action.sa_handler = [](int) { ++FHandled; };
        sigaction(SIGUSR1, &action, &FPrevious);
    }
    void TearDown() override
    {
        // The thread must be finished before the old handler returns: a SIGUSR1 sent after that
        // would meet the default action, which ends the process. The thread also uses the
        // responder, which has to be there until it is done.
        if (FSignaller.joinable())
            FSignaller.join();
        sigaction(SIGUSR1, &FPrevious, nullptr);
        HidapiDeskTest::TearDown();
    }
    // Once the reader has the first command and this thread sleeps in its wait for the reply, interrupts that
    // wait; once the handler has run and the thread sleeps again, runs afterwards.
    void SignalDuringFirstWait(EmulatedReaderResponder& reader, std::function<void()> afterwards)
    {
        // Replies are held back before the thread starts and before the test sends anything, so
        // the wait cannot end before the signal arrives.
        reader.SetWithheld(true);
        // The two ids are taken in the capture list, which is evaluated on the calling thread, the
        // one that will wait. Inside the body they would name the signaller. pthread_kill needs
        // the pthread id, /proc the kernel's id.
        FSignaller = std::thread([&reader, afterwards, waiter = pthread_self(), waiterId = gettid()] {
            // The command must have arrived first, since the test thread might be asleep for some
            // other reason before that.
            if (!reader.WaitForCommands(1) || !PollUntil([waiterId] { return Sleeping(waiterId); }))
                return;
            pthread_kill(waiter, SIGUSR1);
            // Sleeping alone would not do: right after pthread_kill the thread may still show as
            // asleep in the old wait. The handler's count proves that the signal was taken, and
            // the second sleep that the wait went on.
            if (!PollUntil([waiterId] { return FHandled > 0 && Sleeping(waiterId); }))
                return;
            afterwards();
        });
    }

    // An atomic, because the handler changes it on the test thread while the signaller reads it.
    static inline std::atomic<int> FHandled{0};
    struct sigaction FPrevious {};
    std::thread FSignaller;
};

TEST_F(SignalledDeskTest, ASignalDuringTheWaitDoesNotEndIt)
{
    EmulatedReaderResponder& reader = FDesk.AddReaderAmongOthers();
    reader.PlaceTag(TagWithId({8, 7, 6, 5}));
    SignalDuringFirstWait(reader, [&reader] {
        // Holding back ends before the held login reply goes out. In the other order the tag id
        // command, sent as soon as the login is answered, could itself be held and time out.
        reader.SetWithheld(false);
        reader.SendHeldReplies();
    });
    Word card{};
    EXPECT_EQ(ReadRFID(card.data()), KX720_RC_OK);
    EXPECT_EQ(card, (Word{5, 6, 7, 8}));
}

TEST_F(SignalledDeskTest, AWithheldReplyIsNoReplyAfterTheFullLimit)
{
    EmulatedReaderResponder& reader = FDesk.AddReaderAmongOthers();
    reader.PlaceTag(TagWithId({5, 6, 7, 8}));
    // Nothing happens after the signal, so the reply stays withheld and only the time limit can
    // end the wait.
    SignalDuringFirstWait(reader, [] {});
    SetReplyTimeoutMs(SignalledReplyTimeoutMs);
    Word card{9, 9, 9, 9};
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(ReadRFID(card.data()), KX720_RC_NO_REPLY);
    // A wait cut short by the signal would return well under 500 ms. The upper bound is
    // deliberately wide, so a slow machine does not fail the test.
    EXPECT_GE(MillisecondsSince(start), SignalledReplyTimeoutMs);
    EXPECT_LT(MillisecondsSince(start), 60000) << "the wait never ended";
    // Silence after the login stops the call: there is no second attempt and no tag id command.
    EXPECT_EQ(Codes(reader.Commands()), (std::vector<uint8_t>{cmdLogin}));
}

TEST_F(HidapiDeskTest, UnpluggedMidIssueFailsAtOnceThenIsGoneUntilReplugged)
{
    EmulatedReaderResponder& reader = FDesk.AddReaderAmongOthers();
    reader.PlaceTag(TagWithId({1, 2, 3, 4}));
    // The device vanishes when the issue command reaches it, so the library is left waiting on a
    // node that has gone.
    reader.OnCommand(cmdIssue, [this] { FDesk.Unplug(4); });
    Word hand{0x00, 0x12, 0xFF, 0x34};
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(SetCard2(hand.data()), KX720_RC_NO_REPLY);
    // A lost device and a silent one both give KX720_RC_NO_REPLY; only the elapsed time tells them
    // apart.
    EXPECT_LT(MillisecondsSince(start), ShippedReplyTimeoutMs) << "the hang-up was taken for silence";
    Word card{};
    // The first call lost its reader halfway and reports a missing reply. This one looks for a
    // reader anew, finds none and says so.
    EXPECT_EQ(ReadRFID(card.data()), KX720_RC_NO_READER);
    EXPECT_EQ(OpenReader(1), 0);

    EmulatedReaderResponder& replugged = FDesk.Replug(4);
    // Replug returns a responder of its own, so the tag is placed on that one.
    replugged.PlaceTag(TagWithId({1, 2, 3, 4}));
    EXPECT_EQ(ReadRFID(card.data()), KX720_RC_OK);
    EXPECT_EQ(card, (Word{4, 3, 2, 1}));
    EXPECT_EQ(OpenReader(1), 1);
}

TEST_F(HidapiDeskTest, AReaderWhoseNodeCannotBeOpenedIsPassedOver)
{
    FDesk.AddOtherHid(0, 0x046D, 0xC31C);
    EmulatedReaderResponder& broken = FDesk.AddReader(1);
    EmulatedReaderResponder& second = FDesk.AddReader(2);
    second.PlaceTag(TagWithId({7, 7, 7, 7}));
    // Slot 1 remains listed with the right ids and comes first, so the search has to go on after a
    // failed open instead of giving up.
    FDesk.BreakNode(1);
    Word card{};
    EXPECT_EQ(ReadRFID(card.data()), KX720_RC_OK);
    EXPECT_EQ(card, (Word{7, 7, 7, 7}));
    EXPECT_TRUE(broken.Commands().empty());

    FDesk.BreakNode(2);
    // Slot 2 answered a moment ago, yet once its node cannot be opened the result is no reader at
    // all.
    EXPECT_EQ(ReadRFID(card.data()), KX720_RC_NO_READER);
    EXPECT_EQ(OpenReader(1), 0);
}

// The interface server's card job: hand id, issue, then the tag id read back.
void IssueHand(Word& card)
{
    // GetHandId fills the buffer that SetCard2 then issues. One job makes seven commands: two for
    // GetHandId, three for SetCard2 and two for ReadRFID.
    Word hand{};
    EXPECT_EQ(GetHandId(hand.data()), KX720_RC_OK);
    EXPECT_EQ(SetCard2(hand.data()), KX720_RC_OK);
    EXPECT_EQ(ReadRFID(card.data()), KX720_RC_OK);
}

TEST_F(HidapiDeskTest, AfterTheFirstFindNoExportOpensTheNodeFromClosed)
{
    EmulatedReaderResponder& reader = FDesk.AddReaderAmongOthers();
    reader.PlaceTag(TagWithId({1, 2, 3, 4}));
    const std::string node = FDesk.NodeAt(4);
    Word card{};
    ASSERT_EQ(ReadRFID(card.data()), KX720_RC_OK);
    // This first read is the one open from closed; the later checks expect the count to stay at 1.
    EXPECT_EQ(FirstOpens(node), 1);
    for (int job = 0; job < 3; ++job)
        IssueHand(card);
    EXPECT_EQ(OpenReader(1), 1);
    // CloseReader does not give up the idle descriptor either: one is still open when the node is
    // checked below.
    CloseReader();
    EXPECT_EQ(FirstOpens(node), 1);
    EXPECT_EQ(OpenDescriptors(node), 1) << "the idle descriptor is kept, each export's own handle closed";
    // Two commands from the first read, seven from each of three jobs and one sound from
    // OpenReader make 24, so no job logs in or searches with extra commands.
    EXPECT_EQ(Codes(reader.Commands()).size(), 2u + 3 * 7 + 1);
}

TEST_F(HidapiDeskTest, AReaderAddedEarlierInOrderIsChosenByTheNextExport)
{
    EmulatedReaderResponder& later = FDesk.AddReaderAmongOthers();
    later.PlaceTag(TagWithId({1, 1, 1, 1}));
    Word card{};
    ASSERT_EQ(ReadRFID(card.data()), KX720_RC_OK);
    EXPECT_EQ(card, (Word{1, 1, 1, 1}));

    // Slot 1 comes before slot 4, so the first match changes although the library already has a
    // reader that works.
    EmulatedReaderResponder& earlier = FDesk.AddReader(1);  // udev announces it
    earlier.PlaceTag(TagWithId({2, 2, 2, 2}));
    ASSERT_EQ(ReadRFID(card.data()), KX720_RC_OK);
    EXPECT_EQ(card, (Word{2, 2, 2, 2}));
    // These are the login and tag id read of the first call; the second call sent nothing to this
    // reader.
    EXPECT_EQ(later.Commands().size(), 2u);
}

TEST_F(HidapiDeskTest, UnpluggedBetweenExportsTheKeptDescriptorGoesAndReplugIsFound)
{
    EmulatedReaderResponder& reader = FDesk.AddReaderAmongOthers();
    reader.PlaceTag(TagWithId({1, 2, 3, 4}));
    // The name is taken before unplugging, because the device comes back on another node and the
    // old name is needed for the descriptor check.
    const std::string node = FDesk.NodeAt(4);
    Word card{};
    ASSERT_EQ(ReadRFID(card.data()), KX720_RC_OK);
    FDesk.Unplug(4);
    EXPECT_EQ(ReadRFID(card.data()), KX720_RC_NO_READER);
    // The failed call has let go of the descriptor kept for the vanished node.
    EXPECT_EQ(OpenDescriptors(node), 0);
    EXPECT_EQ(OpenReader(1), 0);

    EmulatedReaderResponder& replugged = FDesk.Replug(4);
    replugged.PlaceTag(TagWithId({4, 3, 2, 1}));
    const std::string newNode = FDesk.NodeAt(4);
    for (int job = 0; job < 2; ++job)
        IssueHand(card);
    EXPECT_EQ(card, (Word{1, 2, 3, 4}));
    // Two jobs are six exports, and the new node is opened from closed just once for all of them.
    EXPECT_EQ(FirstOpens(newNode), 1);
}

TEST_F(HidapiDeskTest, ANodeWhoseDeviceIsNotTheListedOneIsPassedOver)
{
    // The listing shows the reader's product id, but the device behind the node answers with
    // 0x5751. Ids from the list alone would choose it.
    EmulatedReaderResponder& replaced = FDesk.AddReader(1, ReaderProductId, 0x5751);
    EmulatedReaderResponder& reader = FDesk.AddReader(3);
    reader.PlaceTag(TagWithId({1, 2, 3, 4}));
    Word card{};
    EXPECT_EQ(ReadRFID(card.data()), KX720_RC_OK);
    EXPECT_EQ(card, (Word{4, 3, 2, 1}));
    EXPECT_TRUE(replaced.Commands().empty());
}

TEST_F(HidapiDeskTest, AReplyLateForItsCallIsNotReadByTheNextExport)
{
    EmulatedReaderResponder& reader = FDesk.AddReaderAmongOthers();
    reader.PlaceTag(TagWithId({1, 2, 3, 4}));
    Word card{};
    ASSERT_EQ(ReadRFID(card.data()), KX720_RC_OK);
    reader.SetWithheld(true);
    // The short limit keeps the test quick. It also applies to the last read below, until TearDown
    // restores the shipped value.
    SetReplyTimeoutMs(ShortReplyTimeoutMs);
    EXPECT_EQ(ReadRFID(card.data()), KX720_RC_NO_REPLY);
    // The responder must answer normally again before the last call, which needs fresh replies to
    // its own login and tag id read.
    reader.SetWithheld(false);
    reader.SendHeldReplies();  // the login's reply, after its wait has ended
    // Taking the late reply for the new login's answer would shift each later reply by one
    // command, and the tag id would be read from a login reply.
    EXPECT_EQ(ReadRFID(card.data()), KX720_RC_OK) << "the late login reply was taken for a new one";
    EXPECT_EQ(card, (Word{4, 3, 2, 1}));
}

// Two readers on one desk, on USB ports 1-1 and 1-2 among other HID devices, each with its own tag; the second
// reports a serial number.
class TwoReaderDeskTest : public HidapiDeskTest {
protected:
    void SetUp() override
    {
        HidapiDeskTest::SetUp();
        ::unsetenv("KX720_READER");
        // The readers take slots 1 and 3, so the one with tag 1 is the default. Slot 2 shares the
        // reader's vendor id but not its product id and must not be chosen.
        FDesk.AddOtherHid(0, 0x046D, 0xC31C);
        FFirst = &FDesk.AddReaderOnPort(1, "1-1");
        FDesk.AddOtherHid(2, ReaderVendorId, 0x5740);
        FSecond = &FDesk.AddReaderOnPort(3, "1-2", "KX0002");
        FFirst->PlaceTag(TagWithId(FirstTag));
        FSecond->PlaceTag(TagWithId(SecondTag));
    }
    void TearDown() override
    {
        ::unsetenv("KX720_READER");
        HidapiDeskTest::TearDown();
    }
    // The tag ReadRFID finds, or the code it returned when that was not KX720_RC_OK.
    static std::string TagRead()
    {
        // ReadRFID returns the tag id reversed, so its first byte, the only one in which the two
        // tags differ, arrives in card[3]: tag {2, 0, 0, 0} reads as "2".
        Word card{};
        const int32_t result = ReadRFID(card.data());
        return result == KX720_RC_OK ? std::to_string(card[3]) : "code " + std::to_string(result);
    }

    static constexpr Word FirstTag{1, 0, 0, 0}, SecondTag{2, 0, 0, 0};
    EmulatedReaderResponder* FFirst = nullptr;
    EmulatedReaderResponder* FSecond = nullptr;
};

TEST_F(TwoReaderDeskTest, EachNameFormChoosesItsReaderThroughSelectReaderAndTheEnvironment)
{
    struct Case {
        std::string name;
        std::string tag;
    };
    // An empty name means the first reader. The last three rows are well-formed names that match
    // nothing: a free port, a mere prefix of both ports, since a port must match as a whole, and a
    // serial number no reader reports. Their "code 1" is KX720_RC_NO_READER.
    const std::vector<Case> cases{{"", "1"},
                                  {"usb:1-1", "1"},
                                  {"usb:1-2", "2"},
                                  {"serial:KX0002", "2"},
                                  {"hidraw:" + FDesk.NodeAt(1), "1"},
                                  {"hidraw:" + FDesk.NodeAt(3), "2"},
                                  {"usb:1-3", "code 1"},
                                  {"usb:1", "code 1"},
                                  {"serial:KX0001", "code 1"}};
    for (const Case& test : cases) {
        // The environment is consulted only while no reader is selected. Without this, the
        // selection made in the previous round would still be in force.
        ForgetSelectedReader();
        ::setenv("KX720_READER", test.name.c_str(), 1);
        EXPECT_EQ(TagRead(), test.tag) << "KX720_READER=" << test.name;
        ::unsetenv("KX720_READER");
        // A well-formed name is taken as the choice even when its reader is absent: the call
        // reports no reader, and the reads after it do not fall back to another one.
        EXPECT_EQ(SelectReader(test.name.c_str()), test.tag.starts_with("code") ? KX720_RC_NO_READER : KX720_RC_OK)
            << test.name;
        EXPECT_EQ(TagRead(), test.tag) << "SelectReader(" << test.name << ")";
        ::setenv("KX720_READER", "usb:1-1", 1);
        EXPECT_EQ(TagRead(), test.tag) << "KX720_READER is not read once a reader is selected: " << test.name;
    }
    // A null name is accepted, and the read after it finds the first reader.
    EXPECT_EQ(SelectReader(nullptr), KX720_RC_OK);
    EXPECT_EQ(TagRead(), "1");
}

TEST_F(TwoReaderDeskTest, TextOfNoNameFormIsRefusedAndTheChoiceStands)
{
    ASSERT_EQ(SelectReader("usb:1-2"), KX720_RC_OK);
    // Covered here are prefixes with nothing after them, a port without its prefix, a prefix in
    // capitals, free text and an unknown prefix.
    for (const char* text : {"usb:", "serial:", "hidraw:", "1-2", "USB:1-2", "reader 2", "tcp:localhost:5750"})
        EXPECT_EQ(SelectReader(text), KX720_RC_NOT_A_READER_NAME) << text;
    // The refused names have not replaced usb:1-2, so the second reader still answers.
    EXPECT_EQ(TagRead(), "2");
    ::setenv("KX720_READER", "port 2", 1);
    // Drops the selection so that the next read consults the environment variable set above.
    ForgetSelectedReader();
    EXPECT_EQ(TagRead(), "code 1") << "a KX720_READER that names nothing finds no reader, not the first";
}

TEST_F(TwoReaderDeskTest, AChosenReaderIsTheOnlyOneUsed)
{
    ASSERT_EQ(SelectReader("usb:1-2"), KX720_RC_OK);
    Word card{};
    for (int job = 0; job < 2; ++job)
        IssueHand(card);
    EXPECT_EQ(OpenReader(1), 1);
    EXPECT_EQ(card, (Word{0, 0, 0, 2}));
    // The first reader comes earlier in the list, yet neither the jobs nor OpenReader sent it
    // anything.
    EXPECT_TRUE(FFirst->Commands().empty());
}

TEST_F(TwoReaderDeskTest, SwappedBetweenPortsThePortDecidesAndTheSerialFollowsTheReader)
{
    // Both are unplugged before either returns, so each port is free when the other reader moves
    // into it.
    FDesk.Unplug(1);
    FDesk.Unplug(3);
    FDesk.ReplugInto(1, "1-2").PlaceTag(TagWithId(FirstTag));
    FDesk.ReplugInto(3, "1-1").PlaceTag(TagWithId(SecondTag));
    ASSERT_EQ(SelectReader("usb:1-2"), KX720_RC_OK);
    // Port 1-2 now holds the first reader, so the same name that gave tag 2 before the swap gives
    // tag 1.
    EXPECT_EQ(TagRead(), "1");
    ASSERT_EQ(SelectReader("usb:1-1"), KX720_RC_OK);
    EXPECT_EQ(TagRead(), "2");
    ASSERT_EQ(SelectReader("serial:KX0002"), KX720_RC_OK);
    // The serial number finds the second reader in port 1-1, where it was moved.
    EXPECT_EQ(TagRead(), "2");
}

TEST_F(TwoReaderDeskTest, ReplugIntoTheSamePortOnANewNodeIsTakenAgainIntoAnotherPortNot)
{
    ASSERT_EQ(SelectReader("usb:1-2"), KX720_RC_OK);
    const std::string oldNode = FDesk.NodeAt(3);
    EXPECT_EQ(TagRead(), "2");
    FDesk.Unplug(3);
    EXPECT_EQ(TagRead(), "code 1") << "the other reader is not taken while the chosen one is gone";
    FDesk.Replug(3).PlaceTag(TagWithId(SecondTag));
    // The new node differs from the old one, so the read below succeeds only if the choice is
    // bound to the port and not to a node name.
    EXPECT_NE(FDesk.NodeAt(3), oldNode);
    EXPECT_EQ(TagRead(), "2");

    FDesk.Unplug(3);
    // The chosen device is back, but in port 1-3, and a choice by port does not follow it there.
    FDesk.ReplugInto(3, "1-3").PlaceTag(TagWithId(SecondTag));
    EXPECT_EQ(TagRead(), "code 1");
    EXPECT_EQ(OpenReader(1), 0);
    EXPECT_TRUE(FFirst->Commands().empty());
}

}  // namespace
}  // namespace kx720
