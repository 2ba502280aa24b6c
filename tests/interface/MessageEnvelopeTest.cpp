/*
 * Checks the XML envelope in both directions. A request's text is parsed in the TRequestDocument
 * constructor, which throws ERequestFormatError for a malformed document, and the accessors then
 * read the root and its children. For a response, text is escaped into elements, elements are
 * nested in a parent, and the result goes to the peer in one write that ends with a zero byte. The
 * two tables feed parameterised tests, one run per row.
 */
#include <gtest/gtest.h>

#include <string>

#include "interface/MessageEnvelopeUnit.h"
#include "interface/Utf8DecoderUnit.h"
#include "tests/support/CaseName.h"
#include "tests/support/RecordingPeer.h"

namespace {

struct TTypeCase {
    const char* Request;
    const char* OperationName;
};

class OperationNameTest : public testing::TestWithParam<TTypeCase> {};

TEST_P(OperationNameTest, ReadsTypeAttributeOfRoot)
{
    const TRequestDocument document(GetParam().Request);
    EXPECT_EQ(document.OperationName(), GetParam().OperationName) << GetParam().Request;
}

// The attribute's name matches in any case, and the first match wins: Type="IssueHand" before
// type="ReadHand" gives IssueHand. The value keeps its case and inner blanks, but loses blanks and
// control characters at both ends, even those written as references such as &#1;. A root without
// the attribute gives an empty name, not an error.
INSTANTIATE_TEST_SUITE_P(
    Table, OperationNameTest,
    testing::Values(
        TTypeCase{"<Request type=\"ReadHand\"/>", "ReadHand"}, TTypeCase{"<Request type=\" ReadHand \"/>", "ReadHand"},
        TTypeCase{"<Request type=\"\tReadHand\r\n\"/>", "ReadHand"},
        TTypeCase{"<Request type=\"&#9;ReadHand&#1;\"/>", "ReadHand"},
        TTypeCase{"<Request TYPE=\"ReadHand\"/>", "ReadHand"}, TTypeCase{"<Request Type=\"ReadHand\"/>", "ReadHand"},
        TTypeCase{"<Request type=\"readhand\"/>", "readhand"},
        TTypeCase{"<Request type=\"Read&#72;and\"/>", "ReadHand"}, TTypeCase{"<Request type=\"A&amp;B\"/>", "A&B"},
        TTypeCase{"<Request type=\"Read Hand\"/>", "Read Hand"}, TTypeCase{"<Request/>", ""},
        TTypeCase{"<Request kind=\"ReadHand\"/>", ""}, TTypeCase{"<Request><type>ReadHand</type></Request>", ""},
        TTypeCase{"<Request id=\"1\" Type=\"IssueHand\" type=\"ReadHand\"/>", "IssueHand"},
        TTypeCase{"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Request type=\"ReadHand\"></Request>\r\n",
                  "ReadHand"},
        TTypeCase{"<!-- PMS --><!DOCTYPE Request><Request type=\"ReadHand\"/><?pms end?>", "ReadHand"}),
    testsupport::NamedBy([](const TTypeCase& c) { return std::string(c.Request); }));

struct TRefusedCase {
    const char* Description;
    std::string Request;
};

class RefusedDocumentTest : public testing::TestWithParam<TRefusedCase> {};

TEST_P(RefusedDocumentTest, ThrowsFormatError)
{
    // Building the document is enough to throw, so a caller that holds a TRequestDocument never
    // has one of these texts in it.
    EXPECT_THROW(TRequestDocument{GetParam().Request}, ERequestFormatError) << GetParam().Description;
}

// In the last row the byte C3 opens a two-byte sequence, but 28 is no continuation byte (80 to
// BF). DecodeUtf8 then gives empty text for the whole request, which is refused just as the
// "empty" row is.
INSTANTIATE_TEST_SUITE_P(
    Table, RefusedDocumentTest,
    testing::Values(TRefusedCase{"empty", ""}, TRefusedCase{"blanks only", " \r\n\t"},
                    TRefusedCase{"comment only", "<!-- nothing -->"}, TRefusedCase{"two root elements", "<a/><b/>"},
                    TRefusedCase{"text before root", "x<Request type=\"ReadHand\"/>"},
                    TRefusedCase{"text after root", "<Request type=\"ReadHand\"/>x"},
                    TRefusedCase{"entity after root", "<Request type=\"ReadHand\"/>&amp;"},
                    TRefusedCase{"CDATA beside root", "<![CDATA[x]]><Request type=\"ReadHand\"/>"},
                    TRefusedCase{"declaration after root", "<Request type=\"ReadHand\"/><?xml version=\"1.0\"?>"},
                    TRefusedCase{"DOCTYPE after root", "<Request type=\"ReadHand\"/><!DOCTYPE Request>"},
                    TRefusedCase{"unclosed", "<Request type=\"ReadHand\">"},
                    TRefusedCase{"mismatched end tag", "<Request type=\"ReadHand\"></Reqest>"},
                    TRefusedCase{"unquoted attribute", "<Request type=ReadHand/>"},
                    TRefusedCase{"unterminated attribute", "<Request type=\"ReadHand/>"},
                    TRefusedCase{"plain text", "ReadHand"},
                    TRefusedCase{"invalid UTF-8 arrives as empty text",
                                 DecodeUtf8("<Request type=\"ReadHand\" n=\"\xC3\x28\"/>")}),
    testsupport::NamedBy([](const TRefusedCase& c) { return std::string(c.Description); }));

TEST(RequestDocumentTest, ChildrenAreCountedFromZeroAmongElementsOnly)
{
    // The comment and the loose text between a and b take no number, so a, b, c and d are 0 to 3.
    // CDATA content is read as plain text, markup characters included.
    const TRequestDocument document(
        "<Request type=\"IssueCard\"><a>zero</a><!-- skipped -->text<b>A&amp;B</b><c/><d><![CDATA[<x>]]></d></Request>");
    EXPECT_EQ(document.ChildText(0), "zero");
    EXPECT_EQ(document.ChildText(1), "A&B");
    EXPECT_EQ(document.ChildText(2), "");
    EXPECT_EQ(document.ChildText(3), "<x>");
    EXPECT_TRUE(document.HasChild(3));
    EXPECT_FALSE(document.HasChild(4));
    // Reading past the last child by number throws, while an existing empty child such as c gives
    // empty text.
    EXPECT_THROW(document.ChildText(4), ERequestFormatError);
}

TEST(RequestDocumentTest, NamedChildIsTheFirstElementOfExactlyThatName)
{
    // The lower-case element stands first, so a lookup that ignored case would return "low" for
    // RequestID. Unlike a missing number, a missing name gives empty text.
    const TRequestDocument document("<Request type=\"ReadHand\"><requestid>low</requestid><!-- RequestID -->"
                                    "<RequestID>first</RequestID><RequestID>second</RequestID></Request>");
    EXPECT_EQ(document.RootName(), "Request");
    EXPECT_EQ(document.NamedChildText("RequestID"), "first");
    EXPECT_EQ(document.NamedChildText("requestid"), "low");
    EXPECT_EQ(document.NamedChildText("Missing"), "");
}

TEST(ResponseWritingTest, EscapesOnlyAmpersandAndAngleBrackets)
{
    EXPECT_EQ(EscapeXmlText("a&b<c>d\"e'f 中"), "a&amp;b&lt;c&gt;d\"e'f 中");
    // Text that already looks escaped is escaped again, so each text must pass through the
    // escaping exactly once.
    EXPECT_EQ(EscapeXmlText("&amp;"), "&amp;amp;");
}

TEST(ResponseWritingTest, EmptyElementIsStartAndEndTag)
{
    EXPECT_EQ(XmlTextElement("RequestID", ""), "<RequestID></RequestID>");
    EXPECT_EQ(XmlTextElement("HandNo", "<&>"), "<HandNo>&lt;&amp;&gt;</HandNo>");
    // The parent element takes finished markup and does not escape it; its content must come from
    // text that is already escaped.
    EXPECT_EQ(XmlParentElement("DoorResponse", "<A></A>"), "<DoorResponse><A></A></DoorResponse>");
}

TEST(ResponseWritingTest, WritesTextAndOneZeroByteInOneCall)
{
    testsupport::TRecordingPeer peer;
    WriteResponse(peer, "<DoorResponse>读</DoorResponse>");
    ASSERT_EQ(peer.Writes.size(), 1u);
    using namespace std::string_literals;
    // The s suffix keeps the closing zero byte in the expected string; a plain literal would be
    // cut off there. E8 AF BB is the UTF-8 form of the one Chinese character above.
    EXPECT_EQ(peer.Writes[0], "<DoorResponse>\xE8\xAF\xBB</DoorResponse>\0"s);
}

TEST(ResponseWritingTest, FailedWriteReachesCaller)
{
    // The peer built with true fails its write, and WriteResponse must let that std::system_error
    // through.
    testsupport::TRecordingPeer gonePeer(true);
    EXPECT_THROW(WriteResponse(gonePeer, "<DoorResponse></DoorResponse>"), std::system_error);
}

}  // namespace
