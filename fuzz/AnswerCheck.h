#pragma once
// The check every request served by a handler must pass.

#include <string>
#include <string_view>

#include "fuzz/FuzzSupport.h"
#include "host/MessageEnvelopeUnit.h"
#include "tests/support/RecordingPeer.h"

namespace fuzzsupport {

// A handler answers at most once, with one well-formed XML document whose root is rootName followed by
// exactly one zero byte; a request it refused (refused = true) gets no answer at all.
inline void ExpectSoundAnswer(const testsupport::TRecordingPeer& peer, bool refused, const char* rootName)
{
    Expect(peer.Writes.size() <= 1, "a request is answered at most once");
    if (refused) {
        Expect(peer.Writes.empty(), "a refused request is not answered");
        return;
    }
    if (peer.Writes.empty())
        return;
    const std::string& answer = peer.Writes.front();
    Expect(answer.find('\0') == answer.size() - 1, "an answer ends in its only zero byte");
    try {
        const TRequestDocument document(answer.substr(0, answer.size() - 1));
        Expect(std::string_view(document.Root().name()) == rootName, "the answer has the response root");
    } catch (const ERequestFormatError&) {
        Expect(false, "the answer is well-formed XML");
    }
}

} // namespace fuzzsupport
