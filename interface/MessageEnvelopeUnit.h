#pragma once
#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

#include "admin/LogFileUnit.h"
#include "interface/PeerConnectionUnit.h"
#include "interface/XmlParseUnit.h"

// The request form, the writing and framing of responses, and the log conventions shared by every message
// handler; the answer envelope of the DoorResponse kinds is in AnswerEnvelopeUnit.

// A request text that is not exactly one well-formed XML document with one root element.
class ERequestFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A parsed request; the root element's name is not examined.
class TRequestDocument {
public:
    // Throws ERequestFormatError for empty text, broken XML, several top-level elements,
    // or text, CDATA or a late declaration/DOCTYPE beside the root element.
    explicit TRequestDocument(const std::string& text);

    const std::string& RootName() const { return FParse.RootName; }
    // The root's "type" attribute, name matched without regard to case, value trimmed of
    // blanks and control characters; empty when absent.
    std::string OperationName() const;
    // Whether the root has an element child at position (0 first; only elements are counted).
    bool HasChild(std::size_t position) const;
    // The text of the root's element child at position; throws ERequestFormatError when there is none.
    std::string ChildText(std::size_t position) const;
    // The text of the root's first element child called name (case counts); empty when there is none.
    std::string NamedChildText(std::string_view name) const;

private:
    TXmlParse FParse;
};

// Writes &, < and > as entity references; everything else unchanged.
std::string EscapeXmlText(const std::string& text);
// "<name>" + escaped text + "</name>", never the empty-element form.
std::string XmlTextElement(const std::string& name, const std::string& text);
// "<name>" + already formed child elements + "</name>".
std::string XmlParentElement(const std::string& name, const std::string& children);

// Sends the response text and one zero byte in a single write; throws when the peer has gone.
void WriteResponse(TPeerConnection& peer, const std::string& responseText);
// WriteResponse, with a failed write logged instead of thrown.
void WriteResponseOrLog(TPeerConnection& peer, const std::string& responseText);
// WriteResponse, with a failed write ignored: for answers whose loss to a PMS that has gone is not worth a
// log entry.
void WriteResponseOrIgnore(TPeerConnection& peer, const std::string& responseText);

// Log texts of the common handler sequence.
inline constexpr const char* ReceivedEntry = "收到消息: \r\n";  // followed by the request text
inline constexpr const char* ExecutingEntry = "执行操作->";
inline constexpr const char* ReturnedEntry = "返回数据:";  // followed by the response text
inline constexpr const char* CompletedEntry = "完成一次操作";
// Once per connection, before its first request's ReceivedEntry; followed by the peer's address and port.
inline constexpr const char* PeerEntry = "连接来自 ";
// The most bytes a request takes in the log (in its logged, escaped form); the rest is left out with a note
// of the request's length, so one request cannot write more than a few KiB.
inline constexpr std::size_t RequestLogLimit = 4096;

// Logs ReceivedEntry followed by the request, cut at RequestLogLimit; left out once the day's log is full.
void LogRequest(std::string_view request);
// Logs head followed by the response text; left out once the day's log is full.
void LogResponse(std::string_view head, std::string_view response);
