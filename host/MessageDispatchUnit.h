#pragma once
#include <string>

#include "interface/PeerConnectionUnit.h"

// Serves one request, the bytes as they came before the zero byte, with a fresh handler of the current
// InterfaceKind. Logs the peer once per connection, before its first request. Bytes that are not well-formed
// UTF-8 reach no handler: they are logged as the request, escaped, and not answered.
// Returns true when the connection stays open for another request (door-lock kind only).
bool HandleRequestOfCurrentKind(TPeerConnection& peer, const std::string& bytes);
