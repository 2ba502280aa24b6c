#include "common/PasswordMaskUnit.h"

#include <cctype>

namespace {

bool StartsWithNoCase(std::string_view text, size_t at, std::string_view word)
{
    if (text.size() - at < word.size())
        return false;
    for (size_t i = 0; i < word.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[at + i])) != word[i])
            return false;
    return true;
}

}  // namespace

std::vector<std::string> PasswordsInConnectionText(std::string_view connection)
{
    std::vector<std::string> passwords;
    for (size_t at = connection.find("://"); at != std::string_view::npos; at = connection.find("://", at + 3)) {
        const size_t authority = at + 3;
        const size_t end = connection.find_first_of("/? \t", authority);
        const std::string_view hostPart = connection.substr(authority, end - authority);
        const size_t userEnd = hostPart.rfind('@');
        const size_t colon = hostPart.find(':');
        if (userEnd != std::string_view::npos && colon < userEnd)
            passwords.emplace_back(hostPart.substr(colon + 1, userEnd - colon - 1));
    }
    for (size_t at = 0; at < connection.size(); ++at) {
        if (!StartsWithNoCase(connection, at, "password"))
            continue;
        const bool inQuery = at > 0 && (connection[at - 1] == '?' || connection[at - 1] == '&');
        size_t value = at + 8;
        while (value < connection.size() && (connection[value] == ' ' || connection[value] == '='))
            ++value;
        std::string password;
        if (value < connection.size() && connection[value] == '\'') {
            for (++value; value < connection.size() && connection[value] != '\''; ++value) {
                if (connection[value] == '\\' && value + 1 < connection.size())
                    ++value;
                password += connection[value];
            }
        } else {
            const size_t end = connection.find_first_of(inQuery ? "& \t" : " \t", value);
            password = connection.substr(value, end - value);
        }
        passwords.push_back(password);
    }
    return passwords;
}

std::string WithoutPasswords(std::string message, std::string_view connection)
{
    for (const std::string& password : PasswordsInConnectionText(connection)) {
        if (password.empty())
            continue;
        for (size_t at = message.find(password); at != std::string::npos; at = message.find(password, at + 3))
            message.replace(at, password.size(), "***");
    }
    return message;
}
