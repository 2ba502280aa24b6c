#pragma once
#include <string>

#include "interface/KindDescriptorUnit.h"
#include "interface/PeerConnectionUnit.h"

// Serves one request, the bytes as they came before the zero byte, with a fresh handler of kind; null (a kind
// the program does not hold) serves nothing and the connection closes unanswered. Logs the peer once per
// connection, before its first request. Bytes that are not well-formed UTF-8 reach no handler: they are logged
// as the request, escaped, and not answered. Returns true when the connection stays open for another request
// (a kind that may keep it, while KeepConnection is set).
bool ServeKindRequest(const TKindDescriptor* kind, TPeerConnection& peer, const std::string& bytes);
