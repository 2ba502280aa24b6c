#pragma once
// Serving a fuzzed request as a connection does, and the check every answer must pass.

#include <string>
#include <string_view>

#include "interface/TextValueUnit.h"
#include "fuzz/FuzzSupport.h"
#include "host/InterfaceServerUnit.h"
#include "interface/MessageEnvelopeUnit.h"
#include "interface/Utf8DecoderUnit.h"
#include "tests/support/RecordingPeer.h"

namespace fuzzsupport {

// A handler answers at most once, with one well-formed XML document whose root name ends in rootEnd (the
// whole name, or "Response" for an answer of any kind) followed by exactly one zero byte; a request it
// refused (refused = true) gets no answer at all.
inline void ExpectSoundAnswer(const testsupport::TRecordingPeer& peer, bool refused, std::string_view rootEnd)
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
        Expect(std::string_view(document.RootName()).ends_with(rootEnd), "the answer has the response root");
    } catch (const ERequestFormatError&) {
        Expect(false, "the answer is well-formed XML");
    }
}

// Serves the bytes a PMS sent (framed at the zero byte, decoded as UTF-8) by the current kind's handler and
// checks its answer. A request that is no document, or holds a value that does not convert, is refused:
// the connection ends without an answer.
inline void ServeAndExpectSoundAnswer(std::string_view bytes, std::string_view rootEnd)
{
    const std::string request = DecodeUtf8(FramedRequest(bytes));
    testsupport::TRecordingPeer peer;
    bool refused = false;
    try {
        HandleRequestOfCurrentKind(peer, request);
    } catch (const ERequestFormatError&) {
        refused = true;
    } catch (const EConvertError&) {
        refused = true;
    }
    ExpectSoundAnswer(peer, refused, rootEnd);
}

}  // namespace fuzzsupport
