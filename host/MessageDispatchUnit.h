#pragma once
#include <string>

#include "interface/PeerConnectionUnit.h"

// Serves one request with a fresh handler of the current InterfaceKind.
// Returns true when the connection stays open for another request (door-lock kind only).
bool HandleRequestOfCurrentKind(TPeerConnection& peer, const std::string& request);
