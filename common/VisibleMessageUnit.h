#pragma once
#include <iosfwd>
#include <string>
#include <string_view>

// Every message the program prints (standard output and error, --check, the window's warning list) goes
// out in this form, since its text may carry what a peer, a file or a database server wrote:
// - each line feed stays, followed by a TAB, so nothing in the message can start a line that looks like
//   one of the program's own (a forged "all well", say);
// - TAB stays; every other character a terminal or viewer would act on is written as AppendVisibleText
//   writes it in the log (a CR as \x0D, ESC as \x1B, ...).
std::string VisibleMessage(std::string_view text);

// Writes VisibleMessage(text) and a line feed.
void PrintLine(std::ostream& out, std::string_view text);
