#include "interface/XmlParseUnit.h"

#include <pugixml.hpp>

namespace {

// The parser's own options plus those that keep everything beside the root visible, so that the top level
// can be checked; parse_fragment keeps top-level text as nodes.
constexpr unsigned ParseOptions = pugi::parse_default | pugi::parse_declaration | pugi::parse_doctype | pugi::parse_pi |
                                  pugi::parse_comments | pugi::parse_fragment;

TXmlTopNode TopNodeOf(pugi::xml_node_type type)
{
    switch (type) {
    case pugi::node_element:
        return TXmlTopNode::Element;
    case pugi::node_declaration:
        return TXmlTopNode::Declaration;
    case pugi::node_doctype:
        return TXmlTopNode::DocumentType;
    case pugi::node_comment:
        return TXmlTopNode::Comment;
    case pugi::node_pi:
        return TXmlTopNode::ProcessingInstruction;
    default:
        return TXmlTopNode::Text;
    }
}

}  // namespace

TXmlParse ParseXml(std::string_view text)
{
    pugi::xml_document document;
    const pugi::xml_parse_result result =
        document.load_buffer(text.data(), text.size(), ParseOptions, pugi::encoding_utf8);
    if (!result)
        throw EXmlSyntaxError(result.description(), static_cast<std::size_t>(result.offset));
    TXmlParse parse;
    pugi::xml_node root;
    for (const pugi::xml_node node : document.children()) {
        parse.TopNodes.push_back(TopNodeOf(node.type()));
        if (!root && node.type() == pugi::node_element)
            root = node;
    }
    if (!root)
        return parse;
    parse.RootName = root.name();
    for (const pugi::xml_attribute attribute : root.attributes())
        parse.RootAttributes.push_back({attribute.name(), attribute.value()});
    for (const pugi::xml_node child : root.children())
        if (child.type() == pugi::node_element)
            parse.RootChildren.push_back({child.name(), child.text().get()});
    return parse;
}
