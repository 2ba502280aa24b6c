// The virtual reader's TCP transport as the library sees it: the address syntax, and the framing against a
// hand-made peer that splits and delays its bytes.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cctype>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "reader/include/kx720reader.h"
#include "reader/shared/Sockets.h"
#include "reader/src/ReaderBackend.h"
#include "reader/src/ReaderCore.h"
#include "tests/reader/CoreSettings.h"
#include "tests/support/ReaderFixture.h"

namespace kx720 {
namespace {

using namespace kx720::net;

struct AddressCase {
    const char* text;
    // Port 0 is an accepted port, so a refusal needs the empty optional and cannot be marked by a
    // zero.
    std::optional<uint16_t> port;  // nothing: refused
};

class TcpAddressTest : public ::testing::TestWithParam<AddressCase> {};

TEST_P(TcpAddressTest, ParsesOnlyNumericHostAndPort)
{
    const std::optional<TcpAddress> address = ParseTcpAddress(GetParam().text);
    // An assertion, because the port is dereferenced below. For a refused address both sides are
    // empty and the body is skipped.
    ASSERT_EQ(address.has_value(), GetParam().port.has_value());
    if (address) {
        EXPECT_EQ(address->host, "127.0.0.1");
        EXPECT_EQ(address->port, *GetParam().port);
        // Formatting gives back the exact text, so an address can pass between its two forms
        // without change.
        EXPECT_EQ(FormatTcpAddress(*address), GetParam().text);
    }
}

// 65535 is the largest port sixteen bits hold and 65536 the first one refused. The others lack a
// part, carry text after the number, use a host name or write the prefix in capitals.
INSTANTIATE_TEST_SUITE_P(Addresses, TcpAddressTest,
                         ::testing::Values(AddressCase{"tcp:127.0.0.1:8888", 8888}, AddressCase{"tcp:127.0.0.1:0", 0},
                                           AddressCase{"tcp:127.0.0.1:65535", 65535},
                                           AddressCase{"tcp:127.0.0.1:65536", {}}, AddressCase{"tcp:127.0.0.1:", {}},
                                           AddressCase{"tcp:127.0.0.1:-1", {}}, AddressCase{"tcp:127.0.0.1:80x", {}},
                                           AddressCase{"tcp:localhost:80", {}}, AddressCase{"TCP:127.0.0.1:80", {}},
                                           AddressCase{"127.0.0.1:80", {}}, AddressCase{"tcp:", {}},
                                           AddressCase{"tcp:127.0.0.1", {}}),
                         [](const ::testing::TestParamInfo<AddressCase>& info) {
                             std::string name;
                             // The cast matters because isalnum is undefined for negative char
                             // values.
                             for (const char* c = info.param.text; *c; ++c)
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return name.empty() ? std::string("empty") : name;
                         });

// Receives exactly size bytes; false when the peer went first.
bool ReceiveAll(SocketHandle socket, uint8_t* buffer, size_t size)
{
    // One receive may bring only part of the data: of 21 bytes, 8 may come first, and the next
    // round then asks for 13 at offset 8.
    for (size_t done = 0; done < size;) {
        pollfd watched{socket, POLLIN, 0};
        // Waits without a limit, so a peer that stays connected and silent holds the caller here.
        Poll(&watched, 1, -1);
        const long length = Receive(socket, buffer + done, size - done);
        // Readiness can pass before the receive, so this case goes back to waiting and is not
        // taken for an error.
        if (length < 0 && LastCallWouldBlock())
            continue;
        // Zero means the peer closed in good order, a negative length that the connection failed.
        if (length <= 0)
            return false;
        done += static_cast<size_t>(length);
    }
    return true;
}

// Builds a reply as it travels: the length byte 20, then the report with 1 in byte 0, the echoed
// command in byte 1 and the fill value in all bytes after them, 21 bytes in all.
std::vector<uint8_t> FramedReport(uint8_t echo, uint8_t fill)
{
    std::array<uint8_t, ReportSize> report{};
    report.fill(fill);
    report[0] = 1;
    report[1] = echo;
    return Frame(report.data(), report.size());
}

void SendBytes(SocketHandle socket, const std::vector<uint8_t>& bytes)
{
    // A failed assertion returns from this function only, which is why it is void; the peer thread
    // goes on with its next step.
    ASSERT_EQ(Send(socket, bytes.data(), bytes.size()), static_cast<long>(bytes.size()));
}

TEST(TcpTransportTest, SplitAndLateReportsAreReadWholeAndInOrder)
{
    TcpAddress address{"127.0.0.1", 0};
    // Port 0 asks for any free port. The listener puts the one it got into address, which the
    // environment variable then names.
    const SocketHandle listener = ListenTcp(address);
    ASSERT_NE(listener, InvalidSocket);
    SetEnvironment("KX720_VIRTUAL_READER", FormatTcpAddress(address).c_str());

    // These fix the order between the threads: the rest of the first reply is sent only after the
    // library's read timed out, and the peer closes only after both replies were read.
    std::promise<void> firstReadTimedOut, libraryDone;
    // Sized to the exact messages expected, since ReceiveAll waits until they are full: a length
    // byte and one byte, then a length byte and a whole report.
    std::vector<uint8_t> identify(2), command(1 + ReportSize);
    int connections = 0;
    std::thread peer([&] {
        const SocketHandle socket = Accept(listener);  // the listener blocks until the library connects
        ++connections;
        ReceiveAll(socket, identify.data(), identify.size());
        // The length byte announces four bytes, but only the first of them comes with it.
        SendBytes(socket, {4, 0x83});  // the identity in two pieces
        // The pause makes it likely that the library sees the pieces in separate receives.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        SendBytes(socket, {0x04, 0x50, 0x57});
        ReceiveAll(socket, command.data(), command.size());
        const std::vector<uint8_t> first = FramedReport(0x64, 0xAA), second = FramedReport(0x7A, 0xBB);
        // Eight of the 21 framed bytes: the length byte and seven bytes of the report.
        SendBytes(socket, {first.begin(), first.begin() + 8});  // part of a reply, then nothing for a while
        firstReadTimedOut.get_future().wait();
        // The 13 bytes still owed and the whole second reply leave in one send of 34 bytes. The
        // library has to cut them where the first report ends and keep what follows for the next
        // read.
        std::vector<uint8_t> rest(first.begin() + 8, first.end());
        rest.insert(rest.end(), second.begin(), second.end());
        SendBytes(socket, rest);
        libraryDone.get_future().wait();
        CloseSocket(socket);
    });

    const ReaderBackend& backend = VirtualReaderTcpBackend();
    // Enumerating connects and asks for the identity, which is what releases the peer from Accept.
    const std::vector<HidInterface> found = backend.enumerate();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].vendorId, ReaderVendorId);
    EXPECT_EQ(found[0].productId, ReaderProductId);
    void* device = backend.open(found[0].path);
    ASSERT_NE(device, nullptr);

    std::array<uint8_t, ReportSize> report{1, 0x64, 9};
    ASSERT_TRUE(backend.write(device, report.data()));
    std::array<uint8_t, ReportSize> received{};
    // Zero means that the time ran out. The eight bytes already received must be kept, or the next
    // read would take the middle of a report for a length byte.
    EXPECT_EQ(backend.read(device, received.data(), ShortReplyTimeoutMs), 0) << "a partial reply is not a reply";
    firstReadTimedOut.set_value();
    ASSERT_EQ(backend.read(device, received.data(), ShippedReplyTimeoutMs), ReportSize);
    EXPECT_EQ(received[1], 0x64);
    // Byte 19 is the last of the report, so the fill value there shows that the late part arrived
    // too.
    EXPECT_EQ(received[19], 0xAA) << "the late reply arrives whole";
    ASSERT_EQ(backend.read(device, received.data(), ShippedReplyTimeoutMs), ReportSize);
    EXPECT_EQ(received[1], 0x7A) << "and the one after it starts where it should";
    EXPECT_EQ(received[19], 0xBB);
    libraryDone.set_value();
    // A closed connection gives -1, distinct from the 0 of a timeout.
    EXPECT_EQ(backend.read(device, received.data(), ShippedReplyTimeoutMs), -1) << "the peer has gone";
    backend.close(device);
    // Joined before the checks below, because the peer thread writes identify, command and
    // connections.
    peer.join();
    CloseSocket(listener);
    SetEnvironment("KX720_VIRTUAL_READER", nullptr);

    EXPECT_EQ(identify, (std::vector<uint8_t>{1, 0x00}));
    EXPECT_EQ(std::vector<uint8_t>(command.begin(), command.begin() + 4), (std::vector<uint8_t>{20, 1, 0x64, 9}));
    EXPECT_EQ(connections, 1) << "the open takes over the connection enumeration made";
}

TEST(TcpTransportTest, NothingListeningMeansNoReader)
{
    TcpAddress address{"127.0.0.1", 0};
    // Listening on port 0 and closing again yields a port that was free a moment ago, so the
    // connection attempt should be refused.
    const SocketHandle listener = ListenTcp(address);  // a port known to be free once closed
    CloseSocket(listener);
    SetEnvironment("KX720_VIRTUAL_READER", FormatTcpAddress(address).c_str());
    EXPECT_TRUE(VirtualReaderTcpBackend().enumerate().empty());
    SetEnvironment("KX720_VIRTUAL_READER", nullptr);
}

// scripts/ci-windows.sh starts the Linux virtual reader program with a tag 0A1B2C3D and names it here, so the
// library under Wine is seen reaching a native process.
TEST(TcpTransportTest, ReadsFromAReaderProgramOutsideThisProcess)
{
    const char* address = std::getenv("KX720_TEST_NATIVE_READER");
    if (!address)
        GTEST_SKIP() << "KX720_TEST_NATIVE_READER names no running virtual reader";
    SetEnvironment("KX720_VIRTUAL_READER", address);
    uint8_t card[4] = {};
    EXPECT_EQ(ReadRFID(card), KX720_RC_OK);
    EXPECT_EQ(std::vector<uint8_t>(card, card + 4), (std::vector<uint8_t>{0x3D, 0x2C, 0x1B, 0x0A}));
    // Room for eight hexadecimal digits and the terminating zero. The text has the tag bytes in
    // their own order, while ReadRFID gives them in reverse.
    char text[9] = {};
    EXPECT_EQ(pbReadRFID(text), KX720_RC_OK);
    EXPECT_EQ(std::string(text), "0A1B2C3D");
    SetEnvironment("KX720_VIRTUAL_READER", nullptr);
}

}  // namespace
}  // namespace kx720
