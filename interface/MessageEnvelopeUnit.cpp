#include "interface/MessageEnvelopeUnit.h"

#include <exception>
#include <strings.h>
#include <vector>

#include "admin/LogFileUnit.h"
#include "common/TextTrimUnit.h"

namespace {

// Refuses a top level that is not one root element; beside it only comments, processing instructions, a
// declaration at the start and a document type before the root may stand.
void ExpectSingleRootElement(const std::vector<TXmlTopNode>& topNodes)
{
    bool root = false;
    bool first = true;
    for (const TXmlTopNode node : topNodes) {
        switch (node) {
        case TXmlTopNode::Element:
            if (root)
                throw ERequestFormatError("请求含有多个根元素");
            root = true;
            break;
        case TXmlTopNode::Declaration:
            if (!first)
                throw ERequestFormatError("XML 声明不在请求开头");
            break;
        case TXmlTopNode::DocumentType:
            if (root)
                throw ERequestFormatError("文档类型声明位于根元素之后");
            break;
        case TXmlTopNode::Comment:
        case TXmlTopNode::ProcessingInstruction:
            break;
        case TXmlTopNode::Text:
            throw ERequestFormatError("根元素之外含有文本");
        }
        first = false;
    }
    if (!root)
        throw ERequestFormatError("请求没有根元素");
}

// ParseXml, with broken text told as a request format error.
TXmlParse ParsedRequest(const std::string& text)
{
    try {
        return ParseXml(text);
    } catch (const EXmlSyntaxError& error) {
        throw ERequestFormatError(std::string("请求不是格式正确的 XML: ") + error.what() + " (位置 " +
                                  std::to_string(error.Offset) + ")");
    }
}

}  // namespace

TRequestDocument::TRequestDocument(const std::string& text)
    : FParse(ParsedRequest(text))
{
    ExpectSingleRootElement(FParse.TopNodes);
}

std::string TRequestDocument::OperationName() const
{
    for (const TXmlAttribute& attribute : FParse.RootAttributes)
        if (strcasecmp(attribute.Name.c_str(), "type") == 0)
            return std::string(TrimSpacesAndControls(attribute.Value));
    return {};
}

bool TRequestDocument::HasChild(std::size_t position) const
{
    return position < FParse.RootChildren.size();
}

std::string TRequestDocument::ChildText(std::size_t position) const
{
    if (!HasChild(position))
        throw ERequestFormatError("请求缺少第 " + std::to_string(position) + " 个子元素");
    return FParse.RootChildren[position].Text;
}

std::string TRequestDocument::NamedChildText(std::string_view name) const
{
    for (const TXmlChildElement& child : FParse.RootChildren)
        if (child.Name == name)
            return child.Text;
    return {};
}

// One pass over the input, so the ampersand of an inserted entity is not escaped again. Quotes
// stay as they are, which suits element content but not attribute values.
std::string EscapeXmlText(const std::string& text)
{
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&':
            escaped += "&amp;";
            break;
        case '<':
            escaped += "&lt;";
            break;
        case '>':
            escaped += "&gt;";
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

std::string XmlTextElement(const std::string& name, const std::string& text)
{
    return XmlParentElement(name, EscapeXmlText(text));
}

// Children are inserted unescaped, since they are already XML; plain text must come through
// XmlTextElement.
std::string XmlParentElement(const std::string& name, const std::string& children)
{
    return "<" + name + ">" + children + "</" + name + ">";
}

void WriteResponse(TPeerConnection& peer, const std::string& responseText)
{
    // The zero byte goes out in the same write as the text: a 10-byte answer is sent as 11 bytes.
    std::string bytes = responseText;
    bytes.push_back('\0');
    peer.WriteBytes(bytes);
}

// Catching the failure here lets AnswerRequest go on to log the answer and its completion.
void WriteResponseOrLog(TPeerConnection& peer, const std::string& responseText)
{
    try {
        WriteResponse(peer, responseText);
    } catch (const std::exception& error) {
        AddLogEntry(error.what());
    }
}

void WriteResponseOrIgnore(TPeerConnection& peer, const std::string& responseText)
{
    try {
        WriteResponse(peer, responseText);
    } catch (const std::exception&) {
        // Left without a trace, as the declaration says.
    }
}

void LogRequest(std::string_view request)
{
    AddLogEntryWithBody(ReceivedEntry, request, RequestLogLimit);
}

void LogResponse(std::string_view head, std::string_view response)
{
    AddLogEntryWithBody(head, response);
}
