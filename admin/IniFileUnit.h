#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// Option.ini: reads keys by the file's value rules and rewrites only the lines of the keys it writes.
// Section and key names match without regard to ASCII case. A line ends at CR LF, CR or LF; it is a
// "[name]" heading, a "key=value" line, blank or a ';'/'#' comment, or else ignored (with a warning).
class TIniFile {
public:
    // Reads the file at once; a missing or unreadable file reads as empty. Writes nothing. Warns when the file
    // holds a secret (a Password value, a connection text's password) and other users may read it, and when
    // it is a symbolic link (read through, but never saved into).
    explicit TIniFile(std::string fileName);

    const std::string& FileName() const;

    // Blanks around the value and one pair of enclosing quotes dropped; present but empty -> "".
    std::string ReadString(const std::string& section, const std::string& key, const std::string& defaultValue) const;
    // By ReadInt32Text, after the blanks and quotes around the value are dropped; anything else -> defaultValue.
    int32_t ReadInteger(const std::string& section, const std::string& key, int32_t defaultValue) const;
    // True exactly when the value reads as a non-zero integer; words read as defaultValue.
    bool ReadBool(const std::string& section, const std::string& key, bool defaultValue) const;

    // Writes change the text in memory only; UpdateFile() stores it. A value holding a line break or
    // NUL, or a section or key name that would not read back as written (blanks at its ends, '=' in a
    // key, ']' in a section, a leading ';', '#' or '[' in a key, an empty key), cannot be stored and throws
    // std::invalid_argument.
    void WriteString(const std::string& section, const std::string& key, const std::string& value);
    void WriteInteger(const std::string& section, const std::string& key, int32_t value);
    void WriteBool(const std::string& section, const std::string& key, bool value);

    // Adds a warning about the value of a key found in the file, in the words of the Read* warnings: what
    // follows "[section] key=value (line N) ", such as "is below 0, so 30 is used". Nothing when it is absent.
    void WarnValue(const std::string& section, const std::string& key, const std::string& why) const;

    // Why values or lines were not used as written, one line of text each (file name first): lines
    // ignored while reading, and integers or booleans that fell back to their default in a Read* so far.
    // No secret is shown: a Password or Token value, or the password of a connection text, is "***" on any line.
    const std::vector<std::string>& Warnings() const;

    // A heading (Key empty) or a key the file holds, names as written, in the order of the file; a key
    // set twice is named once.
    struct TName {
        std::string Section;
        std::string Key;
        size_t LineNo = 0;
    };
    const std::vector<TName>& Names() const;

    // Replaces the file atomically (all or nothing); throws std::runtime_error naming the file. A symbolic
    // link in the file's place is refused (nothing is written: where it points is no place chosen for the
    // options). A file holding a secret loses any permission bits of group and others first (0644 becomes
    // 0600), which is logged.
    void UpdateFile() const;

private:
    struct TRawValue {
        std::string Text;   // as written after "key=" and its blanks
        size_t LineNo = 0;  // 1-based line it was read from
    };
    using TKeyValues = std::map<std::string, TRawValue>;  // lower-case key -> first occurrence

    void ReadLines();
    // The secrets among the values that must not be readable by others, named for a warning ("the HTTP
    // token, a database password"); "" when there is none.
    std::string SecretsHeld() const;
    void WarnOfFileKind();
    // once: not again when an equal warning is already there (a key read twice).
    void Warn(const std::string& text, bool once = false) const;
    const TRawValue* FindRawValue(const std::string& section, const std::string& key) const;
    int32_t ReadNumber(const std::string& section, const std::string& key, int32_t defaultValue,
                       const std::string& refusal) const;
    void SetLineValue(const std::string& section, const std::string& key, const std::string& text);
    void AppendLine(std::string text);

    std::string FFileName;
    std::string FSignature;                     // UTF-8 byte-order mark the file began with, if any
    std::vector<std::string> FLines;            // the file's lines, each with its own line end
    std::string FLineEnd = "\n";                // line end for added lines: the file's own style
    std::map<std::string, TKeyValues> FValues;  // lower-case section -> its keys
    mutable std::vector<std::string> FWarnings;
    std::vector<TName> FNames;
};
