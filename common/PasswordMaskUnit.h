#pragma once
#include <string>
#include <string_view>
#include <vector>

// Database connection texts carry passwords; whatever is printed of one, or of a message about one, shows
// "***" in their place.

// The passwords a connection text may hold, in every form the database client library accepts: the value of
// each "password" key, matched without regard to case, with any blanks (spaces, tabs, line breaks) around
// its '=', unquoted or in single quotes, backslash escapes included (key=value form, or a URI's query); and
// the password of each URI's "user:password@". Each as written in the text and, where that differs, as the
// client reads it (escapes and percent-encoding undone). Empty ones included.
std::vector<std::string> PasswordsInConnectionText(std::string_view connection);

// The message with every non-empty password of the connection text replaced by "***", in either of its forms.
std::string WithoutPasswords(std::string message, std::string_view connection);
