/*
 * Turns register rows and tags out into lines of text fields and writes them as an aligned table
 * or as CSV. A read hands over typed items, RegisterLines or TagsOutLines wraps it into a read of
 * field lists, and WriteTable or WriteCsv consumes that without knowing the type. The variants
 * returning a string run the same writers over a vector through ReadOf and Written. Headings and
 * fields are matched by position alone, so their orders must change together.
 */
#include "register/HandRegisterReportUnit.h"

#include <algorithm>
#include <optional>
#include <sstream>
#include <string_view>

#include "common/LocalTimeUnit.h"
#include "common/TranslationUnit.h"
#include "common/VisibleTextUnit.h"
#include "common/DurationTextUnit.h"

namespace {

// Columns a terminal gives the UTF-8 text: two for the wide East Asian characters, one for the others.
size_t DisplayWidth(const std::string& text)
{
    // Decodes by hand: "成" is E6 88 90, so length is 3, the lead leaves 6, and the two
    // continuation bytes make it 0x6210, which is in the second wide range and counts two columns.
    size_t width = 0;
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t code = lead < 0x80 ? lead : lead & (0xFF >> (length + 1));
        // The bound on i + k keeps a sequence cut off at the end of the text from being read past
        // it.
        for (size_t k = 1; k < length && i + k < text.size(); ++k)
            code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        const bool wide = (code >= 0x1100 && code <= 0x115F) || (code >= 0x2E80 && code <= 0xA4CF) ||
                          (code >= 0xAC00 && code <= 0xD7A3) || (code >= 0xF900 && code <= 0xFAFF) ||
                          (code >= 0xFF00 && code <= 0xFF60) || (code >= 0xFFE0 && code <= 0xFFE6) ||
                          (code >= 0x20000 && code <= 0x3FFFD);
        width += wide ? 2 : 1;
        i += length;
    }
    return width;
}

// One line's fields to a visitor.
using TLineVisitor = std::function<void(const std::vector<std::string>& fields)>;
// Gives every line after the heading to a visitor.
using TLinesRead = std::function<void(const TLineVisitor& visit)>;

// Columns two blanks apart, each as wide as its widest value; the last one not padded.
void WriteTable(const std::vector<std::string>& heading, const TLinesRead& read, std::ostream& out)
{
    // Only the widths and the row count are kept between the two reads, so memory does not grow
    // with the rows.
    std::vector<size_t> widths;
    size_t count = 0;
    const auto measure = [&widths](const std::vector<std::string>& line) {
        for (size_t column = 0; column < line.size(); ++column) {
            if (widths.size() <= column)
                widths.push_back(0);
            widths[column] = std::max(widths[column], DisplayWidth(line[column]));
        }
    };
    // The headings are measured too, so every heading column has a width even when the read gives
    // no rows.
    measure(heading);
    read([&](const std::vector<std::string>& line) {
        measure(line);
        ++count;
    });
    const auto write = [&](const std::vector<std::string>& line) {
        std::string text;
        for (size_t column = 0; column < line.size(); ++column) {
            text += line[column];
            // With a width of 6, "成功" takes 4 columns and gets 6 - 4 + 2 = 4 blanks. A value in
            // the second read may be wider than the first read measured; the min then makes the
            // difference 0 instead of letting the unsigned subtraction wrap, and two blanks still
            // separate the columns.
            if (column + 1 < line.size())
                text += std::string(widths[column] - std::min(widths[column], DisplayWidth(line[column])) + 2, ' ');
        }
        out << text << '\n';
    };
    write(heading);
    size_t written = 0;
    // The visitor cannot end the read, so rows beyond the first count are still visited but not
    // written.
    read([&](const std::vector<std::string>& line) {
        if (written++ < count)
            write(line);
    });
}

// Needs no widths, so one read is enough. If the read throws midway, the lines already written
// stay in out.
void WriteCsv(const std::vector<std::string>& heading, const TLinesRead& read, std::ostream& out)
{
    out << CsvLine(heading);
    read([&out](const std::vector<std::string>& line) { out << CsvLine(line); });
}

// "成功" / "失败" in the messages' language.
std::string ResultText(bool ok)
{
    return ok ? Tr("succeeded") : Tr("failed");
}

std::string Shown(const std::string& value)
{
    return EscapeControls(value);
}

// The result refers to read rather than copying it, so it must be used while read lives; the
// writers below use it within one call.
TLinesRead RegisterLines(const TRegisterRowsRead& read)
{
    return [&read](const TLineVisitor& visit) {
        read([&visit](const std::string&, const THandRegisterRow& row) { visit(RegisterFields(row)); });
    };
}

// now is captured by value, so both reads of a table compute ages to the same moment and the
// measured widths fit them.
TLinesRead TagsOutLines(const TTagsOutRead& read, std::chrono::system_clock::time_point now)
{
    return [&read, now](const TLineVisitor& visit) {
        read([&visit, now](const std::string&, const TTagOut& tag) { visit(TagOutFields(tag, now)); });
    };
}

// Makes a vector look like a read, which can be repeated. The visitor's first argument is passed
// empty because the line makers ignore it. The vector is held by reference and must outlive the
// result.
template <typename TItem>
std::function<void(const std::function<void(const std::string&, const TItem&)>&)>
ReadOf(const std::vector<TItem>& items)
{
    return [&items](const std::function<void(const std::string&, const TItem&)>& visit) {
        for (const TItem& item : items)
            visit({}, item);
    };
}

// Appends the stream as the last argument, so it fits any writer that takes out last. Temporaries
// given as arguments live until the call returns, by which time the writer has finished.
template <typename TWrite, typename... TArguments>
std::string Written(TWrite write, const TArguments&... arguments)
{
    std::ostringstream text;
    write(arguments..., text);
    return text.str();
}

}  // namespace

std::vector<std::string> RegisterHeadings()
{
    return {Tr("Time"),        Tr("Desk"),   Tr("Peer"),   Tr("Operation"),
            Tr("Hand number"), Tr("Result"), Tr("Reason"), Tr("Request ID")};
}

std::vector<std::string> TagsOutHeadings()
{
    return {Tr("Hand number"), Tr("Issued at"), Tr("Desk"), Tr("Peer"), Tr("Out for")};
}

std::vector<std::string> RegisterFields(const THandRegisterRow& row)
{
    return {Shown(row.Time),   Shown(row.Desk),    Shown(row.Peer),   Shown(row.Operation),
            Shown(row.HandNo), ResultText(row.Ok), Shown(row.Reason), Shown(row.RequestId)};
}

// The words functions receive text already escaped, and what they return is not escaped again. All
// three must be set, since calling an empty std::function throws.
std::vector<std::string> RegisterFieldsInWords(const THandRegisterRow& row, const TRegisterRowWords& words)
{
    return {Shown(row.Time),
            Shown(row.Desk),
            Shown(row.Peer),
            words.Operation(Shown(row.Operation)),
            Shown(row.HandNo),
            words.Result(row.Ok),
            words.Reason(Shown(row.Reason)),
            Shown(row.RequestId)};
}

// The age is computed from the stored IssuedAt, not from its escaped form.
std::vector<std::string> TagOutFields(const TTagOut& tag, std::chrono::system_clock::time_point now)
{
    return {Shown(tag.HandNo), Shown(tag.IssuedAt), Shown(tag.Desk), Shown(tag.Peer), AgeText(tag.IssuedAt, now)};
}

std::string AgeText(const std::string& issuedAt, std::chrono::system_clock::time_point now)
{
    const std::optional<int64_t> age = SecondsSinceLocalTime(issuedAt, now);
    return age ? DurationText(*age, MessagesLanguage()) : std::string();
}

std::string CsvLine(const std::vector<std::string>& fields)
{
    std::string line;
    // An empty field still gets its comma, so the columns stay in place: "a", "" and "b" give
    // a,,b.
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i > 0)
            line += ',';
        line += CsvField(fields[i]);
    }
    return line + "\r\n";
}

void WriteRegisterTable(const TRegisterRowsRead& read, std::ostream& out)
{
    WriteTable(RegisterHeadings(), RegisterLines(read), out);
}

void WriteRegisterCsv(const TRegisterRowsRead& read, std::ostream& out)
{
    WriteCsv(RegisterHeadings(), RegisterLines(read), out);
}

void WriteTagsOutTable(const TTagsOutRead& read, std::chrono::system_clock::time_point now, std::ostream& out)
{
    WriteTable(TagsOutHeadings(), TagsOutLines(read, now), out);
}

void WriteTagsOutCsv(const TTagsOutRead& read, std::chrono::system_clock::time_point now, std::ostream& out)
{
    WriteCsv(TagsOutHeadings(), TagsOutLines(read, now), out);
}

// The apostrophe goes in before the quoting, so it ends up inside the quotes: =A1,"x" first
// becomes '=A1,"x" and then "'=A1,""x""". A negative number such as -5 is prefixed as well and
// becomes '-5.
std::string CsvField(const std::string& value)
{
    // What a spreadsheet would take for a formula opens as text.
    const std::string field =
        !value.empty() && std::string_view("=+-@\t\r").find(value[0]) != std::string_view::npos ? "'" + value : value;
    if (field.find_first_of(",\"\r\n") == std::string::npos)
        return field;
    std::string quoted = "\"";
    for (const char c : field)
        quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + '"';
}

std::string RegisterTable(const std::vector<THandRegisterRow>& rows)
{
    return Written(WriteRegisterTable, TRegisterRowsRead(ReadOf(rows)));
}

std::string RegisterCsv(const std::vector<THandRegisterRow>& rows)
{
    return Written(WriteRegisterCsv, TRegisterRowsRead(ReadOf(rows)));
}

std::string TagsOutCsv(const std::vector<TTagOut>& tags, std::chrono::system_clock::time_point now)
{
    return Written(WriteTagsOutCsv, TTagsOutRead(ReadOf(tags)), now);
}
