#pragma once
#include <string>
#include <string_view>

// Appends text to out with every character a terminal would act on written as a visible escape, so that
// text from a peer can be shown or stored and later printed without running terminal commands:
// - C0 control bytes (0x00-0x1F) and DEL as \xHH (upper-case hex, e.g. ESC as \x1B), except the bytes
//   listed in kept, which are copied as they are;
// - the C1 controls U+0080-U+009F and the line and paragraph separators U+2028/U+2029 as \uHHHH
//   (e.g. \u009B, \u2028);
// - every byte that is not part of well-formed UTF-8 (a stray continuation byte, a cut or overlong
//   sequence, a surrogate, a code point above U+10FFFF) as \xHH of that byte.
// Everything else, Chinese and the backslash included, is copied unchanged, so printable text stays byte for
// byte (and a literal "\x1B" in the text looks the same as an escaped ESC).
void AppendVisibleText(std::string& out, std::string_view text, std::string_view kept = {});
// The same, as a new string.
std::string EscapeControls(std::string_view text, std::string_view kept = {});
