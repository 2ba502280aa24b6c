#pragma once
// A read-only parse of one UTF-8 XML text, kept to what the request envelope reads: the kinds of the nodes at
// the top level, and the first top-level element's name, attributes and element children. Texts come out in
// UTF-8 with entity and character references resolved.
#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// A node that stands at the top level of a document; text of blanks alone is no node.
enum class TXmlTopNode { Element, Declaration, DocumentType, Comment, ProcessingInstruction, Text };

struct TXmlAttribute {
    std::string Name;
    std::string Value;
};

struct TXmlChildElement {
    std::string Name;
    // The value of the element's first text or CDATA child; empty when it has none.
    std::string Text;
};

struct TXmlParse {
    // Every top-level node, in document order.
    std::vector<TXmlTopNode> TopNodes;
    // The first top-level element's name, its attributes and its element children, in document order; empty
    // when there is no element.
    std::string RootName;
    std::vector<TXmlAttribute> RootAttributes;
    std::vector<TXmlChildElement> RootChildren;
};

// Text that is not well-formed XML; Offset is the byte where the parser stopped.
class EXmlSyntaxError : public std::runtime_error {
public:
    EXmlSyntaxError(const std::string& description, std::size_t offset)
        : std::runtime_error(description)
        , Offset(offset)
    {
    }
    std::size_t Offset;
};

// Parses text; throws EXmlSyntaxError when it is broken. Several top-level elements or text beside them may
// pass: TopNodes shows them to the caller.
TXmlParse ParseXml(std::string_view text);
