#pragma once
#include <string>
#include <string_view>

// Appends text to out with every character a terminal would act on written as a visible escape, so that
// text from a peer can be shown or stored and later printed without running terminal commands:
// - C0 control bytes (0x00-0x1F) and DEL as \xHH (upper-case hex, e.g. ESC as \x1B), except the bytes
//   listed in kept, which are copied as they are;
// - the C1 controls U+0080-U+009F, and the characters that change how a viewer lays out or hides the text
//   around them, as \uHHHH: the zero-width and direction marks U+200B-U+200F, the line and paragraph
//   separators U+2028/U+2029, the direction embeddings and overrides U+202A-U+202E, the direction isolates
//   U+2066-U+2069 and the zero-width no-break space (byte-order mark) U+FEFF (e.g. \u009B, \u202E);
// - every byte that is not part of well-formed UTF-8 (a stray continuation byte, a cut or overlong
//   sequence, a surrogate, a code point above U+10FFFF) as \xHH of that byte.
// Everything else, Chinese and the backslash included, is copied unchanged, so printable text stays byte for
// byte (and a literal "\x1B" in the text looks the same as an escaped ESC).
void AppendVisibleText(std::string& out, std::string_view text, std::string_view kept = {});
// The same, as a new string.
std::string EscapeControls(std::string_view text, std::string_view kept = {});
// AppendVisibleText, stopping before out would grow past limit bytes; an escape or a character is never
// cut. Returns how many bytes of text were taken.
size_t AppendVisibleTextWithin(std::string& out, std::string_view text, std::string_view kept, size_t limit);
