/*
 * Parses a request into an XML document with exactly one root element, and forms, sends and logs
 * texts for the other direction. Constructing a TRequestDocument does all the parsing and
 * top-level checks, so its query methods can rely on a root. They find children by position, not
 * by name.
 */
#include "interface/MessageEnvelopeUnit.h"

#include <exception>
#include <strings.h>

#include "admin/LogFileUnit.h"
#include "common/TextTrimUnit.h"

namespace {

// The parser's own options plus those that keep everything beside the root visible,
// so that the top level can be checked; parse_fragment keeps top-level text as nodes.
constexpr unsigned ParseOptions = pugi::parse_default | pugi::parse_declaration | pugi::parse_doctype | pugi::parse_pi |
                                  pugi::parse_comments | pugi::parse_fragment;

// Checks the top-level nodes in document order. A declaration must be the very first node, so a
// comment before it is already an error; a doctype must precede the root; comments and processing
// instructions may stand anywhere.
pugi::xml_node SingleRootElement(const pugi::xml_document& document)
{
    pugi::xml_node root;
    bool first = true;
    for (const pugi::xml_node node : document.children()) {
        switch (node.type()) {
        case pugi::node_element:
            if (root)
                throw ERequestFormatError("请求含有多个根元素");
            root = node;
            break;
        case pugi::node_declaration:
            if (!first)
                throw ERequestFormatError("XML 声明不在请求开头");
            break;
        case pugi::node_doctype:
            if (root)
                throw ERequestFormatError("文档类型声明位于根元素之后");
            break;
        case pugi::node_comment:
        case pugi::node_pi:
            break;
        default:
            throw ERequestFormatError("根元素之外含有文本");
        }
        first = false;
    }
    // parse_fragment lets the parser accept a text without a root, such as an empty one, so that
    // case is caught here.
    if (!root)
        throw ERequestFormatError("请求没有根元素");
    return root;
}

// The element child at position among the element children (0 first); null when there is none.
pugi::xml_node ElementChild(pugi::xml_node parent, std::size_t position)
{
    // The position counts down on elements only, as the type test comes first. For position 1
    // among a text, element a and element b, the text is skipped, a lowers it to 0 and b is
    // returned.
    for (pugi::xml_node child = parent.first_child(); child; child = child.next_sibling())
        if (child.type() == pugi::node_element && position-- == 0)
            return child;
    return {};
}

}  // namespace

TRequestDocument::TRequestDocument(const std::string& text)
{
    // load_buffer works on its own copy, so text need not outlive the constructor. The fixed
    // encoding means one named in the XML declaration is not consulted.
    const pugi::xml_parse_result result =
        FDocument.load_buffer(text.data(), text.size(), ParseOptions, pugi::encoding_utf8);
    if (!result)
        throw ERequestFormatError(std::string("请求不是格式正确的 XML: ") + result.description() + " (位置 " +
                                  std::to_string(result.offset) + ")");
    // FRoot is a handle into FDocument and is valid only as long as that document is.
    FRoot = SingleRootElement(FDocument);
}

std::string TRequestDocument::OperationName() const
{
    // The attribute's name matches in any letter case and the first match wins. Its value keeps
    // its case, which matters because FindAnswerOperation compares exactly.
    for (const pugi::xml_attribute attribute : FRoot.attributes())
        if (strcasecmp(attribute.name(), "type") == 0)
            return std::string(TrimSpacesAndControls(attribute.value()));
    return {};
}

bool TRequestDocument::HasChild(std::size_t position) const
{
    return static_cast<bool>(ElementChild(FRoot, position));
}

// An empty element yields an empty text, while a missing one throws; HasChild lets a caller ask
// first.
std::string TRequestDocument::ChildText(std::size_t position) const
{
    const pugi::xml_node child = ElementChild(FRoot, position);
    if (!child)
        throw ERequestFormatError("请求缺少第 " + std::to_string(position) + " 个子元素");
    return child.text().get();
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
