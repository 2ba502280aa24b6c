// A virtual reader reached over TCP (KX720_VIRTUAL_READER=tcp:HOST:PORT), on any platform. The stream carries
// framed packets, so a reply that arrives after its wait was given up is read whole later, never as part of
// another report.
#include <array>
#include <chrono>
#include <cstring>
#include <memory>

#include "reader/shared/Sockets.h"
#include "reader/shared/VirtualReaderIdentity.h"
#include "reader/src/ReaderBackend.h"
#include "reader/src/ReaderCore.h"

namespace kx720 {

namespace {

using namespace kx720::net;
using Clock = std::chrono::steady_clock;

struct Connection {
    SocketHandle socket;
    FrameCollector frames;

    explicit Connection(SocketHandle connected)
        : socket(connected)
    {
    }
    ~Connection() { CloseSocket(socket); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
};

// Enumeration asks for the ids on a connection that the open which follows takes over, so that a call costs
// one round trip more than its reports.
struct Handover {
    std::string address;
    std::unique_ptr<Connection> connection;
};

Handover& PendingHandover()
{
    static Handover handover;
    return handover;
}

bool SendPacket(Connection& connection, const uint8_t* packet, size_t size)
{
    const std::vector<uint8_t> framed = Frame(packet, size);
    return Send(connection.socket, framed.data(), framed.size()) == static_cast<long>(framed.size());
}

// Waits up to timeoutMs for one whole packet. Returns its length (at most size bytes are kept), 0 on
// timeout, -1 when the peer is gone.
int ReceivePacket(Connection& connection, uint8_t* buffer, size_t size, int timeoutMs)
{
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (std::optional<std::vector<uint8_t>> packet = connection.frames.Next()) {
            const size_t kept = std::min(size, packet->size());
            std::memcpy(buffer, packet->data(), kept);
            return static_cast<int>(kept);
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return 0;
        uint8_t chunk[256];
        const long length = ReceiveWithin(connection.socket, chunk, sizeof(chunk), static_cast<int>(left));
        if (length < 0)
            return -1;
        connection.frames.Add(chunk, static_cast<size_t>(length));
    }
}

std::unique_ptr<Connection> Connect(const std::string& address)
{
    const std::optional<TcpAddress> target = ParseTcpAddress(address);
    if (!target)
        return nullptr;
    // A reader that stopped (SIGSTOP, a debugger) holds no operation longer than a reply would.
    const SocketHandle socket = ConnectTcp(*target, ReplyTimeoutMs());
    if (socket == InvalidSocket)
        return nullptr;
    return std::make_unique<Connection>(socket);
}

std::vector<HidInterface> EnumerateTcp()
{
    Handover& handover = PendingHandover();
    handover = Handover{};
    const std::string address = VirtualReaderAddress();
    std::unique_ptr<Connection> connection = Connect(address);
    std::array<uint8_t, IdentitySize> identity{};
    // The identity comes at once; a shorter wait a test set for replies is not meant for it.
    if (!connection || !SendPacket(*connection, &IdentifyRequest, 1) ||
        ReceivePacket(*connection, identity.data(), identity.size(), ShippedReplyTimeoutMs) != IdentitySize)
        return {};
    handover = {address, std::move(connection)};
    const ReaderIdentity announced = DecodeIdentity(identity);
    return {{address, announced.vendorId, announced.productId}};
}

void* OpenTcp(const std::string& address)
{
    Handover& handover = PendingHandover();
    std::unique_ptr<Connection> connection =
        handover.connection && handover.address == address ? std::move(handover.connection) : Connect(address);
    handover = Handover{};
    return connection.release();
}

bool WriteTcp(void* device, const uint8_t* report)
{
    return SendPacket(*static_cast<Connection*>(device), report, ReportSize);
}

int ReadTcp(void* device, uint8_t* report, int timeoutMs)
{
    return ReceivePacket(*static_cast<Connection*>(device), report, ReportSize, timeoutMs);
}

void CloseTcp(void* device)
{
    delete static_cast<Connection*>(device);
}

}  // namespace

const ReaderBackend& VirtualReaderTcpBackend()
{
    static const ReaderBackend backend{EnumerateTcp, OpenTcp, WriteTcp, ReadTcp, CloseTcp};
    return backend;
}

}  // namespace kx720
