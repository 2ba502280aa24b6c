/*
 * A single thread accepts connections and copies bytes between each client and its own connection
 * to the target, all from one poll loop in Run. The constructor opens the listener before starting
 * that thread, so clients can connect as soon as it returns. Stall and Resume only set an atomic
 * flag, which the loop reads afresh each round. Connections accepted while stalled, or whose
 * target cannot be reached, go to a separate list that is never forwarded and is closed when the
 * loop ends.
 */
#include "tests/support/StallingProxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace testsupport {
namespace {

int ConnectTo(uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
        return fd;
    if (fd >= 0)
        ::close(fd);
    return -1;
}

// A client's connection and the target's, each forwarded to the other.
struct TPair {
    int Client;
    int Target;
};

// Moves what from has to to; false when from ended or failed.
bool Forward(int from, int to)
{
    char buffer[16384];
    const ssize_t length = ::recv(from, buffer, sizeof buffer, 0);
    if (length <= 0)
        return false;
    // A partial send counts as failure, because the rest of the buffer would be lost. MSG_NOSIGNAL
    // turns a vanished receiver into an error instead of a SIGPIPE that would end the test
    // program.
    return ::send(to, buffer, static_cast<size_t>(length), MSG_NOSIGNAL) == length;
}

}  // namespace

TStallingProxy::TStallingProxy(uint16_t target)
    : FTarget(target)
    , FStalled(target == 0)
{
    FListener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // Port 0 in the bind lets the system choose; getsockname then fills in the port that Port()
    // reports.
    if (FListener < 0 || ::bind(FListener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(FListener, 64) != 0 || ::getsockname(FListener, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        ::pipe2(FWake, O_CLOEXEC) != 0)
        throw std::runtime_error("the stalling proxy cannot listen");
    FPort = ntohs(address.sin_port);
    FThread = std::thread([this] { Run(); });
}

TStallingProxy::~TStallingProxy()
{
    ::close(FWake[1]);
    // Closing the pipe's write end raises POLLHUP on the read end, which wakes the poll and ends
    // Run. The read end and the listener may be closed only after the join, since the thread polls
    // both until then.
    FThread.join();
    ::close(FWake[0]);
    ::close(FListener);
}

void TStallingProxy::Run()
{
    std::vector<TPair> pairs;
    std::vector<int> held;
    for (;;) {
        const bool stalled = FStalled;
        std::vector<pollfd> watched = {{FWake[0], POLLIN, 0}, {FListener, POLLIN, 0}};
        // While stalled the pairs are left out of the poll, so their bytes stay unread in the
        // kernel's buffers and are forwarded after Resume().
        if (!stalled)
            for (const TPair& pair : pairs) {
                watched.push_back({pair.Client, POLLIN, 0});
                watched.push_back({pair.Target, POLLIN, 0});
            }
        // Woken now and then to see a Stall().
        ::poll(watched.data(), watched.size(), 20);
        if (watched[0].revents != 0)
            break;
        if (watched[1].revents & POLLIN) {
            const int client = ::accept4(FListener, nullptr, nullptr, SOCK_CLOEXEC);
            FAccepted += client >= 0;
            // Read again: a Resume() during the poll forwards this one.
            const int target = client >= 0 && !FStalled ? ConnectTo(FTarget) : -1;
            if (target >= 0)
                pairs.push_back({client, target});
            else if (client >= 0)
                held.push_back(client);
        }
        // The pairs polled; one accepted just now waits for the next round.
        const size_t polled = (watched.size() - 2) / 2;
        // Entries 0 and 1 are the pipe and the listener, and pair i has entries 2 + 2i and 3 + 2i.
        // With three pairs polled, watched holds 8 entries and (8 - 2) / 2 gives 3. In a stalled
        // round the count is 0.
        for (size_t i = 0; i < polled; ++i) {
            const pollfd& client = watched[2 + 2 * i];
            const pollfd& target = watched[3 + 2 * i];
            if (((client.revents & (POLLIN | POLLHUP)) && !Forward(pairs[i].Client, pairs[i].Target)) ||
                ((target.revents & (POLLIN | POLLHUP)) && !Forward(pairs[i].Target, pairs[i].Client))) {
                ::close(pairs[i].Client);
                ::close(pairs[i].Target);
                // Only marked here: erasing inside the loop would shift the later pairs away from
                // their poll entries.
                pairs[i] = {-1, -1};
            }
        }
        std::erase_if(pairs, [](const TPair& pair) { return pair.Client < 0; });
    }
    for (const TPair& pair : pairs) {
        ::close(pair.Client);
        ::close(pair.Target);
    }
    for (const int fd : held)
        ::close(fd);
}

}  // namespace testsupport
