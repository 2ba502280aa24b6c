#pragma once
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "interface/PeerConnectionUnit.h"
#include "interface/SocketUnit.h"
#include "server/ConnectionThreadUnit.h"

// One connection accepted by the request server, served by a thread of its own. Its socket is read and
// written only by that thread; Interrupt and InterruptIfIdle reach it from any thread under the
// connection's own lock, which also marks the moment a whole request has been taken in, so that a
// connection is never closed as idle once its request is read. What the server knows about the
// connection's progress it keeps itself.
class TServerConnection final : public TPeerConnection {
public:
    // Takes socket, an accepted connection's, and closes it at the latest when destroyed; maxRequestBytes:
    // the longest request taken before its zero byte.
    TServerConnection(TSocketHandle socket, std::size_t maxRequestBytes);
    ~TServerConnection() override;
    TServerConnection(const TServerConnection&) = delete;
    TServerConnection& operator=(const TServerConnection&) = delete;

    // Starts the connection's thread on body; throws std::system_error when no thread can be created.
    // Called once, by the thread that accepted the connection.
    void StartThread(std::function<void()> body);
    // Waits until the connection's thread has ended; called by the one thread that frees the connection.
    void JoinThread();
    // JoinThread without the wait: false while the thread still runs.
    bool TryJoinThread();

    // On the connection's thread: waits for the next request and takes it whole, without its zero byte;
    // bytes after the zero byte stay for the next call. False when there is none: the peer has gone, the
    // request is too long, or the connection was interrupted.
    bool ReadRequest(std::string& request);
    // Writes the bytes but those RequesterGone sent ahead (which must begin them).
    void WriteBytes(std::string_view bytes) override;
    // A FIN alone cannot tell a close from a half-close; once one is seen, answerStart is sent ahead:
    // a peer that closed answers it with a reset, one that half-closed simply receives it early.
    bool RequesterGone(std::string_view answerStart) override;
    // Wakes the connection's thread from a wait for a request, or from a blocked write, and ends every
    // later read; callable from any thread.
    void Interrupt();
    // Interrupts only a connection that is waiting for a request that has not arrived whole, neither
    // taken by its thread nor waiting in the socket; false otherwise. Callable from any thread.
    bool InterruptIfIdle();
    void Close();

private:
    enum class TArrival { Whole, Partial, Ended };
    // Under FSocketLock: reads what has arrived without waiting. Whole: a request is taken, its zero byte
    // at FScanned; Partial: more is to come; Ended: the peer has gone or the request is too long.
    TArrival TakeArrived();

    const TSocketHandle FSocket;
    const std::size_t FMaxRequestBytes;
    std::mutex FSocketLock;      // keeps Interrupt off a socket number that Close gave back
    bool FClosed = false;        // the four below guarded by FSocketLock
    bool FInterrupted = false;   // no request is to be taken any more
    bool FRequestTaken = false;  // a whole request was taken and is not handled yet: the connection is not idle
    std::string FPending;        // bytes read and not yet handed out as a request
    std::size_t FScanned = 0;    // leading bytes of FPending known to hold no zero byte
    std::string FSentAhead;      // the answer's first bytes sent by RequesterGone; the connection's thread only
    TConnectionThread FThread;   // last, so it is joined before the socket and its lock go
};
