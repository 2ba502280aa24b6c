#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "interface/PeerConnectionUnit.h"
#include "server/RequestServerUnit.h"

// Serves one request with the handler of the current InterfaceKind (server/RequestEntryUnit); a kind the
// program does not hold is not answered. True when the connection stays open for another request.
bool HandleRequestOfCurrentKind(TPeerConnection& peer, const std::string& bytes);

// The request server of the current InterfaceKind on that kind's port from SysOption, guarded as
// ServerOption says (its defaults when there is none).
class TInterfaceServer {
public:
    // Receives the start and stop lines (the window's log pane, or standard output).
    using TLineSink = std::function<void(const std::string& line)>;

    explicit TInterfaceServer(TLineSink sink);

    // Emits the kind's start line, then listens; throws std::runtime_error naming the port and
    // the reason when it cannot (the start line has been emitted by then).
    // Does nothing while InterfaceKind is none of the program's kinds. Needs SysOption.
    void StartServer();
    // Sets ServerStopping (every wait for a tag ends), closes every connection, waits for their threads, then
    // emits the stop line. ServerStopping stays set for the HTTP endpoint's stop, which clears it.
    void StopServer();
    // The port listened on, 0 while not listening.
    uint16_t LocalPort() const { return FServer.LocalPort(); }
    // For its statistics.
    const TRequestServer& RequestServer() const { return FServer; }

private:
    TLineSink FSink;
    TRequestServer FServer;
};
