#include "common/PasswordMaskUnit.h"

#include <algorithm>
#include <cctype>

#include "common/AsciiCaseUnit.h"
#include "reader/shared/HexText.h"

namespace {

bool StartsWithNoCase(std::string_view text, size_t at, std::string_view word)
{
    if (text.size() - at < word.size())
        return false;
    for (size_t i = 0; i < word.size(); ++i)
        if (AsciiLower(text[at + i]) != word[i])
            return false;
    return true;
}

// The blanks the client library skips around '=' and ends an unquoted value at.
bool IsSpace(char c)
{
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

size_t SkipSpaces(std::string_view text, size_t at)
{
    while (at < text.size() && IsSpace(text[at]))
        ++at;
    return at;
}

std::string PercentDecoded(std::string_view text)
{
    std::string decoded;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && kx720::HexDigitValue(text[i + 1]) >= 0 &&
            kx720::HexDigitValue(text[i + 2]) >= 0) {
            decoded += static_cast<char>(kx720::HexDigitValue(text[i + 1]) * 16 + kx720::HexDigitValue(text[i + 2]));
            i += 2;
        } else {
            decoded += text[i];
        }
    }
    return decoded;
}

void AddPassword(std::vector<std::string>& passwords, std::string_view written, const std::string& read)
{
    passwords.emplace_back(written);
    if (read != written)
        passwords.push_back(read);
}

// The "user:password@" of each URI: the client takes the text between the first ':' and the first '@' that
// come before the host's '/'.
void AddUriPasswords(std::vector<std::string>& passwords, std::string_view connection)
{
    for (size_t at = connection.find("://"); at != std::string_view::npos; at = connection.find("://", at + 3)) {
        const size_t authority = at + 3;
        const size_t end = std::min(connection.size(), connection.find('/', authority));
        size_t userEnd = authority;
        while (userEnd < end && connection[userEnd] != '@' && !IsSpace(connection[userEnd]))
            ++userEnd;
        if (userEnd == end || connection[userEnd] != '@')
            continue;
        const size_t colon = connection.find(':', authority);
        if (colon < userEnd) {
            const std::string_view password = connection.substr(colon + 1, userEnd - colon - 1);
            AddPassword(passwords, password, PercentDecoded(password));
        }
    }
}

// Each "password" key's value: blanks and '=' after the key, then a value in single quotes (a backslash
// takes the next character as it is) or one running to the next blank (to the next '&' too in a URI's
// query, where it is percent-encoded). A missing '=' still counts, so a line the client refuses shows no
// password either.
void AddKeyPasswords(std::vector<std::string>& passwords, std::string_view connection)
{
    for (size_t at = 0; at < connection.size(); ++at) {
        if (!StartsWithNoCase(connection, at, "password"))
            continue;
        const bool inQuery = at > 0 && (connection[at - 1] == '?' || connection[at - 1] == '&');
        size_t value = SkipSpaces(connection, at + 8);
        if (value < connection.size() && connection[value] == '=')
            value = SkipSpaces(connection, value + 1);
        const bool quoted = value < connection.size() && connection[value] == '\'';
        if (quoted)
            ++value;
        size_t end = value;
        std::string read;
        for (; end < connection.size(); ++end) {
            const char c = connection[end];
            if (quoted ? c == '\'' : (IsSpace(c) || (inQuery && c == '&')))
                break;
            if (c == '\\' && end + 1 < connection.size())
                ++end;
            read += connection[end];
        }
        const std::string_view written = connection.substr(value, end - value);
        AddPassword(passwords, written, inQuery ? PercentDecoded(written) : read);
        at = end;
    }
}

}  // namespace

std::vector<std::string> PasswordsInConnectionText(std::string_view connection)
{
    std::vector<std::string> passwords;
    AddUriPasswords(passwords, connection);
    AddKeyPasswords(passwords, connection);
    return passwords;
}

std::string WithoutPasswords(std::string message, std::string_view connection)
{
    std::vector<std::string> passwords = PasswordsInConnectionText(connection);
    // The longer first, so a password that holds another is replaced whole.
    std::sort(passwords.begin(), passwords.end(),
              [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    for (const std::string& password : passwords) {
        if (password.empty())
            continue;
        for (size_t at = message.find(password); at != std::string::npos; at = message.find(password, at + 3))
            message.replace(at, password.size(), "***");
    }
    return message;
}
