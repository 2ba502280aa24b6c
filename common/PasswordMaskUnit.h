#pragma once
#include <string>
#include <string_view>
#include <vector>

// Database connection texts carry passwords; whatever is printed of one, or of a message about one, shows
// "***" in their place.

// The passwords a connection text may hold: the value of each "password" key, matched without regard to
// case (key=value form with blanks around '=' allowed and a value in single quotes, or a URI's query), and
// the password of each URI's "user:password@". Empty ones included.
std::vector<std::string> PasswordsInConnectionText(std::string_view connection);

// The message with every non-empty password of the connection text replaced by "***".
std::string WithoutPasswords(std::string message, std::string_view connection);
