/*
 * Keeps an options file in memory twice: as its original lines, and as a map of raw values by
 * lower-case section and key. The constructor splits the text into lines, and ShapeOf classifies
 * each one for both the reader and the writer. Reads look in the map and note unusable values as
 * warnings. Writes change the line and the map together, leaving other lines as they were, and
 * nothing reaches the disk until UpdateFile joins the lines again. Secrets are masked wherever a
 * line is quoted in a warning.
 */
#include "admin/IniFileUnit.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <utility>

#include "admin/LogFileUnit.h"
#include "admin/PasswordHashUnit.h"
#include "common/AsciiCaseUnit.h"
#include "common/FilePathUnit.h"
#include "common/FileReplaceUnit.h"
#include "common/IntegerTextUnit.h"
#include "common/OwnFileUnit.h"
#include "common/PasswordMaskUnit.h"
#include "common/TextTrimUnit.h"
#include "common/TranslationUnit.h"
#include "common/VisibleTextUnit.h"

namespace {

constexpr std::string_view Utf8Signature = "\xEF\xBB\xBF";

bool IsQuote(char c)
{
    return c == '"' || c == '\'';
}

bool HasEnclosingQuotes(std::string_view text)
{
    // The size test keeps a lone quote from counting as its own pair. Both ends must be the same
    // character, so "abc' is not enclosed.
    return text.size() >= 2 && IsQuote(text.front()) && text.front() == text.back();
}

std::string_view Unquote(std::string_view text)
{
    // Blanks outside the quotes go before the pair is looked for, while blanks inside it stay part
    // of the value. Only one pair is dropped: ""a"" gives "a".
    text = TrimBlanks(text);
    if (HasEnclosingQuotes(text)) {
        text.remove_prefix(1);
        text.remove_suffix(1);
    }
    return text;
}

// The stored form of a string value that reads back as exactly that value.
std::string Quoted(const std::string& value)
{
    // These are the values Unquote would alter. A value that is itself "x" is stored as ""x"",
    // which loses only the outer pair when read. Inner quotes need no escaping for the same
    // reason.
    const bool needsQuotes =
        !value.empty() && (IsBlank(value.front()) || IsBlank(value.back()) || HasEnclosingQuotes(value));
    return needsQuotes ? std::string("\"").append(value).append("\"") : value;
}

// What one line is: the reader and the writer both go by this, so they always agree.
struct TLineShape {
    enum { Blank, Section, Key, BrokenSection, Unknown } Kind = Blank;  // Blank includes comments
    std::string Name;                                                   // section or key name, lower case
    std::string Display;                                                // section or key name as written
    size_t ValueStart = 0;                                              // for a key: where its value begins
};

std::string_view LineBody(const std::string& line)
{
    // The view points into line, so it must not outlive the string or a change to it.
    std::string_view body(line);
    while (!body.empty() && (body.back() == '\n' || body.back() == '\r'))
        body.remove_suffix(1);
    return body;
}

// Every byte sequence is some line shape; a NUL byte is an ordinary byte.
TLineShape ShapeOf(const std::string& line)
{
    const std::string_view body = LineBody(line);
    const size_t start = static_cast<size_t>(std::find_if_not(body.begin(), body.end(), IsBlank) - body.begin());
    const std::string_view text = body.substr(start);
    TLineShape shape;
    // A default TLineShape is Blank, which covers empty lines and comments.
    if (text.empty() || text.front() == ';' || text.front() == '#')
        return shape;
    if (text.front() == '[') {
        // The first ']' closes the heading and whatever follows it is ignored, so "[Http] x" is
        // the section Http.
        const size_t close = text.find(']');
        if (close == std::string_view::npos) {
            shape.Kind = TLineShape::BrokenSection;
            return shape;
        }
        shape.Kind = TLineShape::Section;
        shape.Display = TrimBlanks(text.substr(1, close - 1));
        shape.Name = AsciiLowerCase(shape.Display);
        return shape;
    }
    // The first '=' splits the line, so "a=b=c" is key a with value "b=c". An '=' at the very
    // start leaves no name and makes the line Unknown.
    const size_t equals = text.find('=');
    if (equals == std::string_view::npos || equals == 0) {
        shape.Kind = TLineShape::Unknown;
        return shape;
    }
    shape.Kind = TLineShape::Key;
    shape.Display = TrimBlanks(text.substr(0, equals));
    shape.Name = AsciiLowerCase(shape.Display);
    // The offset counts from the start of the whole line, not of text, because SetLineValue cuts
    // the line there. For "  Port = 80", start is 2 and equals is 5, giving 8, and the loop moves
    // past the blank to 9. An empty value leaves the offset at the end of the body.
    shape.ValueStart = start + equals + 1;
    while (shape.ValueStart < body.size() && IsBlank(body[shape.ValueStart]))
        ++shape.ValueStart;
    return shape;
}

// Keys whose whole value is secret, in lower case, in whatever section or line they appear.
constexpr std::string_view SecretKeys[] = {"password", "token"};

// A line as a warning may show it. After the name of a secret key at its start (with '=' or without, so a
// line missing its '=' is covered), only "***"; elsewhere the passwords a database connection text holds
// (DbConnection, or any value with "password=") are "***"; control bytes escaped.
std::string ShownLine(const std::string& line)
{
    const std::string_view body = LineBody(line);
    const size_t start = static_cast<size_t>(std::find_if_not(body.begin(), body.end(), IsBlank) - body.begin());
    for (const std::string_view key : SecretKeys) {
        // Compares only the beginning of the text, without regard to case, so a longer word that
        // starts with a secret key's name is masked too.
        if (AsciiLowerCase(body.substr(start, key.size())) != key)
            continue;
        const TLineShape shape = ShapeOf(line);
        // With a proper key line, the name, the '=' and the spacing stay visible and only the
        // value is hidden.
        if (shape.Kind == TLineShape::Key && shape.Name == key)
            return EscapeControls(body.substr(0, shape.ValueStart)) + "***";
        // Without an exact key nothing tells where the secret begins, so everything after the name
        // goes: "Token abc" is shown as "Token ***".
        return EscapeControls(body.substr(0, start + key.size())) + " ***";
    }
    return EscapeControls(WithoutPasswords(std::string(body), body));
}

// What a warning calls the value of a key of SecretKeys.
std::string SecretName(std::string_view key, const std::string& value)
{
    // Any key but token is named as the administrator password, so a new entry in SecretKeys needs
    // its own branch here.
    if (key == "token")
        return Tr("the HTTP token");
    return TPasswordHash::IsHashed(value) ? Tr("the administrator password's hash") : Tr("the administrator password");
}

std::string ModeText(uint32_t mode)
{
    char text[8];
    // The mask drops the file type bits and keeps four octal digits: 0100644 becomes "0644".
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

std::string LinkTarget(const std::string& fileName)
{
    // A link that cannot be read gives an empty target in the message instead of an exception.
    std::error_code ignored;
    return TextOfPath(std::filesystem::read_symlink(PathOfText(fileName), ignored));
}

std::vector<std::string> SplitLines(std::string_view text)
{
    // Each piece keeps its own line end, so joining the pieces gives back the exact text, which
    // UpdateFile relies on.
    std::vector<std::string> lines;
    while (!text.empty()) {
        size_t end = text.find_first_of("\r\n");
        if (end == std::string_view::npos) {
            end = text.size();
        } else {
            // CR LF is taken as one end of two bytes; a lone CR or LF takes one. "a\r\nb" gives
            // "a\r\n" and "b".
            end += (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1;
        }
        lines.emplace_back(text.substr(0, end));
        text.remove_prefix(end);
    }
    return lines;
}

std::string ReadWholeFile(const std::string& fileName)
{
    // Binary mode keeps CR LF pairs as they stand, so a save does not change the line ends of
    // untouched lines.
    std::ifstream in(PathOfText(fileName), std::ios::binary);
    std::ostringstream text;
    if (in)
        text << in.rdbuf();
    return in ? std::move(text).str() : std::string();
}

}  // namespace

TIniFile::TIniFile(std::string fileName)
    : FFileName(std::move(fileName))
{
    const std::string text = ReadWholeFile(FFileName);
    std::string_view body(text);
    // The signature is set aside before the lines are split. Left in place, it would stand before
    // the first '[' and that heading would not be recognised.
    if (body.starts_with(Utf8Signature)) {
        FSignature = Utf8Signature;
        body.remove_prefix(Utf8Signature.size());
    }
    FLines = SplitLines(body);
    // The first line that has an end sets the style for added lines, even when the file mixes
    // styles. If no line has one, FLineEnd keeps its "\n".
    const auto terminated = std::find_if(FLines.begin(), FLines.end(),
                                         [](const std::string& line) { return LineBody(line).size() != line.size(); });
    if (terminated != FLines.end())
        FLineEnd = terminated->substr(LineBody(*terminated).size());
    // The values must be read before WarnOfFileKind, since SecretsHeld looks for secrets in
    // FValues.
    ReadLines();
    WarnOfFileKind();
}

std::string TIniFile::SecretsHeld() const
{
    std::vector<std::string> held;
    // Names each kind of secret once, in the order found, however many keys hold it.
    const auto hold = [&](const std::string& what) {
        if (std::find(held.begin(), held.end(), what) == held.end())
            held.push_back(what);
    };
    for (const auto& [section, keys] : FValues) {
        for (const auto& [key, raw] : keys) {
            // The quotes are dropped first, so Password="" counts as holding no secret.
            const std::string value(Unquote(raw.Text));
            const bool secretKey = std::find(std::begin(SecretKeys), std::end(SecretKeys), key) != std::end(SecretKeys);
            if (secretKey && !value.empty())
                hold(SecretName(key, value));
            // Every value is searched, whatever its key, because a connection text may stand under
            // any name.
            for (const std::string& password : PasswordsInConnectionText(raw.Text))
                if (!password.empty())
                    hold(Tr("a database password"));
        }
    }
    std::string text;
    for (const std::string& what : held)
        // TRANSLATORS: joins the secrets an options file holds, as in "the HTTP token, a database password".
        text += (text.empty() ? "" : Tr(", ")) + what;
    return text;
}

void TIniFile::WarnOfFileKind()
{
    // The link is warned about by itself; the check of the mode below still runs, so one file can
    // get both warnings.
    if (const std::optional<TFileStatus> entry = StatusOfName(FFileName);
        entry && entry->Place == TFilePlace::SymbolicLink)
        Warn(Format(Tr("is a symbolic link to %1: options are read through it, but saving them (a password change "
                       "among them) is refused; put the file itself in its place"),
                    LinkTarget(FFileName)));
    const std::optional<TFileStatus> file = StatusOfFile(FFileName);
    // Only reading by others is warned about here, while UpdateFile also takes away the group's
    // bits.
    if (!file || !(file->Mode & OthersReadBit))
        return;
    if (const std::string secrets = SecretsHeld(); !secrets.empty())
        // TRANSLATORS: %2 names the secrets: "the HTTP token", "the administrator password's hash" and the like.
        Warn(Format(Tr("can be read by other users (mode %1) and holds %2: chmod 600 %3 (the program's next save "
                       "of it does so)"),
                    ModeText(file->Mode), secrets, FFileName));
}

// Reads the keys from the same line shapes the writer uses, so whatever a write puts in a line is
// exactly what the next reading finds there.
void TIniFile::ReadLines()
{
    // Null until the first heading, which is how a key above all headings is recognised. The
    // pointer stays valid as sections are added, because std::map does not move its elements.
    TKeyValues* keys = nullptr;
    std::string sectionName;
    for (size_t i = 0; i < FLines.size(); ++i) {
        const TLineShape shape = ShapeOf(FLines[i]);
        const std::string_view body = LineBody(FLines[i]);
        const auto ignored = [&](const std::string& why) {
            Warn(Format(Tr("line %1 \"%2\" is ignored: %3"), i + 1, ShownLine(FLines[i]), why));
        };
        switch (shape.Kind) {
        case TLineShape::Section:
            // A heading that appears again finds the existing entry, so its keys join those read
            // earlier under the same name.
            keys = &FValues[shape.Name];
            sectionName = shape.Display;
            FNames.push_back({sectionName, "", i + 1});
            break;
        case TLineShape::Key:
            if (!keys) {
                ignored(Tr("a key needs a [section] heading above it"));
            } else if (const auto [entry, added] =
                           keys->try_emplace(shape.Name, TRawValue{std::string(body.substr(shape.ValueStart)), i + 1});
                       !added) {
                ignored(Format(Tr("line %1 already sets [%2] %3"), entry->second.LineNo, sectionName, shape.Display));
            } else {
                FNames.push_back({sectionName, shape.Display, i + 1});
            }
            break;
        case TLineShape::BrokenSection:
            // keys is left unchanged, so the keys that follow count for the section above the
            // broken heading. SetLineValue treats them the same way.
            ignored(Tr("a heading needs its closing ']', so the keys below it are not read as its keys"));
            break;
        case TLineShape::Unknown:
            ignored(Tr("it is no [section] heading, key=value line or ; comment"));
            break;
        case TLineShape::Blank:
            break;
        }
    }
}

void TIniFile::Warn(const std::string& text, bool once) const
{
    // Only the last part of the path is shown, not its directories.
    std::string warning = TextOfPath(PathOfText(FFileName).filename()) + " " + text;
    // The whole text is compared, so a second warning about the same key with another reason is
    // still added.
    if (once && std::find(FWarnings.begin(), FWarnings.end(), warning) != FWarnings.end())
        return;
    FWarnings.push_back(std::move(warning));
}

const std::vector<std::string>& TIniFile::Warnings() const
{
    return FWarnings;
}

const std::vector<TIniFile::TName>& TIniFile::Names() const
{
    return FNames;
}

const std::string& TIniFile::FileName() const
{
    return FFileName;
}

const TIniFile::TRawValue* TIniFile::FindRawValue(const std::string& section, const std::string& key) const
{
    // Names are lowered here exactly as ShapeOf lowers them when reading; a null result means
    // absent, which differs from present but empty.
    const auto keys = FValues.find(AsciiLowerCase(section));
    if (keys == FValues.end())
        return nullptr;
    const auto value = keys->second.find(AsciiLowerCase(key));
    return value == keys->second.end() ? nullptr : &value->second;
}

std::string TIniFile::ReadString(const std::string& section, const std::string& key,
                                 const std::string& defaultValue) const
{
    const TRawValue* raw = FindRawValue(section, key);
    return raw ? std::string(Unquote(raw->Text)) : defaultValue;
}

int32_t TIniFile::ReadInteger(const std::string& section, const std::string& key, int32_t defaultValue) const
{
    return ReadNumber(section, key, defaultValue, Tr("is not an integer, so %1 is used"));
}

bool TIniFile::ReadBool(const std::string& section, const std::string& key, bool defaultValue) const
{
    // The default goes through as 1 or 0, which is also how the warning shows it. A value of 2 is
    // true.
    return ReadNumber(section, key, defaultValue ? 1 : 0,
                      Tr("is not an integer (0 = off, any other = on), so %1 is used")) != 0;
}

int32_t TIniFile::ReadNumber(const std::string& section, const std::string& key, int32_t defaultValue,
                             const std::string& refusal) const
{
    // A missing key takes the default silently; only a value that is present but unreadable is
    // warned about.
    const TRawValue* raw = FindRawValue(section, key);
    if (!raw)
        return defaultValue;
    if (const auto value = ReadInt32Text(Unquote(raw->Text)))
        return *value;
    WarnValue(section, key, Format(refusal, defaultValue));
    return defaultValue;
}

void TIniFile::WarnValue(const std::string& section, const std::string& key, const std::string& why) const
{
    const TRawValue* raw = FindRawValue(section, key);
    // A default was not written in the file, so there is no line to point at.
    if (!raw)
        return;
    // TRANSLATORS: %1 is a section, %2 its key=value, %3 the line number, %4 what is wrong with the value.
    Warn(Format(Tr("[%1] %2 (line %3) %4"), section, ShownLine(key + "=" + std::string(TrimBlanks(raw->Text))),
                raw->LineNo, why),
         /*once=*/true);
}

void TIniFile::WriteString(const std::string& section, const std::string& key, const std::string& value)
{
    // Only CR and LF end a line; any other byte, a zero byte included, reads back as part of the value.
    if (value.find_first_of("\r\n") != std::string::npos)
        throw std::invalid_argument("[" + section + "] " + key + ": a value cannot hold a line break");
    // A name is stored only if the line it makes reads back as that very name.
    const TLineShape heading = ShapeOf("[" + section + "]");
    // Both names are run through the reader's own parser. A key "a=b" would come back as "a" and a
    // section " x" as "x", so the comparison with Display refuses them.
    const TLineShape entry = ShapeOf(key + "=");
    if (heading.Kind != TLineShape::Section || heading.Display != section || entry.Kind != TLineShape::Key ||
        entry.Display != key || SplitLines(section + key).size() > 1)
        throw std::invalid_argument("[" + section + "] " + key + ": not a name a line can hold");
    const std::string text = Quoted(value);
    // All checks come before this point, so a refused write leaves both the lines and the map
    // untouched.
    SetLineValue(section, key, text);
    // The map gets the stored form, quotes included, because the Read methods unquote it just as
    // they do text from the file.
    FValues[AsciiLowerCase(section)][AsciiLowerCase(key)].Text = text;
}

void TIniFile::WriteInteger(const std::string& section, const std::string& key, int32_t value)
{
    WriteString(section, key, std::to_string(value));
}

void TIniFile::WriteBool(const std::string& section, const std::string& key, bool value)
{
    // ReadBool takes any non-zero integer as true, so these two digits read back as the value
    // written.
    WriteString(section, key, value ? "1" : "0");
}

void TIniFile::SetLineValue(const std::string& section, const std::string& key, const std::string& text)
{
    // One pass over the lines replaces the key wherever the section holds it, and remembers where
    // a new line would go in case it is absent.
    const std::string wantedSection = AsciiLowerCase(section);
    const std::string wantedKey = AsciiLowerCase(key);
    bool inWanted = false;
    bool inFirstWanted = false;
    bool found = false;
    std::optional<size_t> endOfFirstWanted;  // just after the last entry of the section's first occurrence
    for (size_t i = 0; i < FLines.size(); ++i) {
        const TLineShape shape = ShapeOf(FLines[i]);
        if (shape.Kind == TLineShape::Section) {
            inWanted = shape.Name == wantedSection;
            // Must be worked out before endOfFirstWanted is set below, so a repeated heading of
            // the same section does not move the insertion point.
            inFirstWanted = inWanted && !endOfFirstWanted;
            if (inFirstWanted)
                endOfFirstWanted = i + 1;
        } else if (shape.Kind == TLineShape::Key && inWanted) {
            // Only key lines move the point, so blank lines and comments after the last key stay
            // below an added one.
            if (inFirstWanted)
                endOfFirstWanted = i + 1;
            if (shape.Name == wantedKey) {
                // Every occurrence gets the value, so whichever one a reader takes, it reads this one.
                std::string& line = FLines[i];
                // Keeps the key's spelling, its spacing and the line end, and replaces everything
                // between: "Port = 80\r\n" set to 81 becomes "Port = 81\r\n".
                line = line.substr(0, shape.ValueStart) + text + line.substr(LineBody(line).size());
                found = true;
            }
        }
    }
    if (found)
        return;
    // The section is new, so it goes at the end of the file, set apart by an empty line unless the
    // file is empty.
    if (!endOfFirstWanted) {
        if (!FLines.empty())
            AppendLine("");
        AppendLine("[" + section + "]");
        AppendLine(key + "=" + text);
        return;
    }
    // At the very end the last line may lack a line end, which AppendLine supplies. Further up,
    // every line has its own, so a plain insert is enough.
    if (*endOfFirstWanted == FLines.size()) {
        AppendLine(key + "=" + text);
    } else {
        FLines.insert(FLines.begin() + static_cast<std::ptrdiff_t>(*endOfFirstWanted), key + "=" + text + FLineEnd);
    }
}

void TIniFile::AppendLine(std::string text)
{
    // Equal sizes mean the last line has no line end; without one the new text would be glued onto
    // it.
    if (!FLines.empty() && LineBody(FLines.back()).size() == FLines.back().size())
        FLines.back() += FLineEnd;
    FLines.push_back(std::move(text) + FLineEnd);
}

void TIniFile::UpdateFile() const
{
    // The signature was taken off in the constructor and has to come first again.
    std::string content = FSignature;
    for (const std::string& line : FLines)
        content += line;
    // The link is refused before the mode or the content is touched.
    const std::optional<TFileStatus> file = StatusOfName(FFileName);
    if (file && file->Place == TFilePlace::SymbolicLink)
        throw std::runtime_error(Format(Tr("cannot save %1: it is a symbolic link (to %2), and options are saved only "
                                           "into the file itself"),
                                        FFileName, LinkTarget(FFileName)));
    // A secret stored where others can read it is as good as published: the replacement keeps these bits.
    const std::string secrets =
        file && IsRegularPlace(file->Place) && (file->Mode & GroupAndOthersBits) ? SecretsHeld() : std::string();
    if (!secrets.empty()) {
        // The mode is narrowed before the new content is written, so a newly set secret does not
        // land in a file with the wider mode. If the change fails, that is logged and the save
        // still goes ahead.
        if (const std::error_code error = ChangeMode(FFileName, file->Mode & ~GroupAndOthersBits); !error)
            AddLogEntry(Format(Tr("%1 holds %2 and could be read by other users (mode %3): it is saved with mode %4"),
                               FFileName, secrets, ModeText(file->Mode), ModeText(file->Mode & ~GroupAndOthersBits)));
        else
            AddLogEntry(Format(Tr("%1 holds %2 and can be read by other users (mode %3): its mode cannot be changed "
                                  "(%4)"),
                               FFileName, secrets, ModeText(file->Mode), error.message()));
    }
    ReplaceFile(FFileName, content);
}
