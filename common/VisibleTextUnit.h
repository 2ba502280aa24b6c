#pragma once
#include <string>
#include <string_view>

// Text from a peer made safe to show on a terminal or write to a log that someone may `cat`: every control
// character becomes a visible escape, so no byte sequence can move the cursor, retitle the window or fake a
// line of its own. Upper-case hex digits:
// - each C0 control byte (0x00-0x1F) not in keptControls, and DEL, as \xNN;
// - the C1 controls U+0080-U+009F and the separators U+2028/U+2029 as \uNNNN;
// - each byte that is no part of well-formed UTF-8 as \xNN;
// - everything else unchanged, Chinese included.
// A backslash stays as it is, so the result is for reading, not for decoding back.
std::string EscapeControls(std::string_view text, std::string_view keptControls = {});
