/*
 * Rows of the register and tags still out become text here, either an aligned table or CSV. Both
 * forms start from the same list of lines, headings first, so they show the same columns and
 * values. Cells are escaped and translated while the lines are built; Table and Csv then deal with
 * layout alone. Headings and fields are matched by position only, so a column added to one list
 * needs its counterpart at the same place in the other.
 */
#include "hand/HandRegisterReportUnit.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string_view>

#include "common/TranslationUnit.h"
#include "common/VisibleTextUnit.h"

namespace {

using TLines = std::vector<std::vector<std::string>>;

// Columns a terminal gives the UTF-8 text: two for the wide East Asian characters, one for the others.
size_t DisplayWidth(const std::string& text)
{
    // Decodes UTF-8 by hand. For "手" (E6 89 8B) the lead byte gives length 3 and the bits 6, the
    // next two bytes make it 0x624B, which lies in the second wide range and counts two columns.
    size_t width = 0;
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t code = lead < 0x80 ? lead : lead & (0xFF >> (length + 1));
        // The bound on i + k keeps a character cut off at the end of the text from being read past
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

// Columns two blanks apart, each as wide as its widest value; the last one not padded.
std::string Table(const TLines& lines)
{
    // A first pass finds the widths, since no line can be padded before all of them have been
    // measured.
    std::vector<size_t> widths;
    for (const auto& line : lines)
        for (size_t column = 0; column < line.size(); ++column) {
            if (widths.size() <= column)
                widths.push_back(0);
            widths[column] = std::max(widths[column], DisplayWidth(line[column]));
        }
    std::string text;
    for (const auto& line : lines) {
        for (size_t column = 0; column < line.size(); ++column) {
            text += line[column];
            if (column + 1 < line.size())
                text += std::string(widths[column] - DisplayWidth(line[column]) + 2, ' ');
        }
        text += '\n';
    }
    return text;
}

std::string Csv(const TLines& lines)
{
    std::string text;
    for (const auto& line : lines)
        text += CsvLine(line);
    return text;
}

// "成功" / "失败" in the messages' language.
std::string ResultText(bool ok)
{
    return ok ? Tr("succeeded") : Tr("failed");
}

// Applied before any width is measured, because a raw tab or line break in a value would break the
// table's alignment.
std::string Shown(const std::string& value)
{
    return EscapeControls(value);
}

TLines RegisterLines(const std::vector<THandRegisterRow>& rows)
{
    TLines lines{RegisterHeadings()};
    for (const THandRegisterRow& row : rows)
        lines.push_back(RegisterFields(row));
    return lines;
}

// The cells follow the order of TagsOutHeadings. A tag whose issue time cannot be parsed keeps its
// line with an empty last cell.
TLines TagsOutLines(const std::vector<TTagOut>& tags, std::chrono::system_clock::time_point now)
{
    TLines lines{TagsOutHeadings()};
    for (const TTagOut& tag : tags)
        lines.push_back(
            {Shown(tag.HandNo), Shown(tag.IssuedAt), Shown(tag.Desk), Shown(tag.Peer), AgeText(tag.IssuedAt, now)});
    return lines;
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

// The order must be that of RegisterHeadings. The result is the one cell not passed through Shown,
// as its text comes from the translations and not from the row.
std::vector<std::string> RegisterFields(const THandRegisterRow& row)
{
    return {Shown(row.Time),   Shown(row.Desk),    Shown(row.Peer),   Shown(row.Operation),
            Shown(row.HandNo), ResultText(row.Ok), Shown(row.Reason), Shown(row.RequestId)};
}

std::string AgeText(const std::string& issuedAt, std::chrono::system_clock::time_point now)
{
    std::tm issued{};
    // All six numbers must be found, otherwise the age is left empty.
    if (std::sscanf(issuedAt.c_str(), "%4d-%2d-%2d %2d:%2d:%2d", &issued.tm_year, &issued.tm_mon, &issued.tm_mday,
                    &issued.tm_hour, &issued.tm_min, &issued.tm_sec) != 6)
        return {};
    // std::tm counts years from 1900 and months from 0, so 2024-05 becomes 124 and 4.
    issued.tm_year -= 1900;
    issued.tm_mon -= 1;
    // Lets mktime work out whether daylight saving time applied; the 0 from the initialisation
    // would put summer times an hour off.
    issued.tm_isdst = -1;
    const std::time_t since = std::mktime(&issued);
    // An issue time later than now, as from a desk whose clock runs ahead, counts as 0 and not as
    // a negative age. For 273600 seconds the result is 3 days, and the remaining 14400 seconds
    // make 4 hours.
    const long long seconds = std::max<long long>(0, std::chrono::system_clock::to_time_t(now) - since);
    // TRANSLATORS: how long a tag has been out: days and hours.
    return Format(Tr("%1 d %2 h"), seconds / 86400, seconds % 86400 / 3600);
}

std::string CsvLine(const std::vector<std::string>& fields)
{
    std::string line;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i > 0)
            line += ',';
        // An empty value still gets its comma, so the columns of each line stay in place.
        line += CsvField(fields[i]);
    }
    return line + "\r\n";
}

std::string CsvField(const std::string& value)
{
    // What a spreadsheet would take for a formula opens as text.
    const std::string field =
        !value.empty() && std::string_view("=+-@\t\r").find(value[0]) != std::string_view::npos ? "'" + value : value;
    // Tests the value with its "'" already in front, so that both measures combine: =A1,B1 becomes
    // '=A1,B1 and is then quoted for its comma. A value such as -5 gets the "'" too, but no
    // quotes.
    if (field.find_first_of(",\"\r\n") == std::string::npos)
        return field;
    std::string quoted = "\"";
    for (const char c : field)
        quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + '"';
}

std::string RegisterTable(const std::vector<THandRegisterRow>& rows)
{
    return Table(RegisterLines(rows));
}

std::string RegisterCsv(const std::vector<THandRegisterRow>& rows)
{
    return Csv(RegisterLines(rows));
}

std::string TagsOutTable(const std::vector<TTagOut>& tags, std::chrono::system_clock::time_point now)
{
    return Table(TagsOutLines(tags, now));
}

std::string TagsOutCsv(const std::vector<TTagOut>& tags, std::chrono::system_clock::time_point now)
{
    return Csv(TagsOutLines(tags, now));
}
