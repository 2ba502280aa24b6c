#pragma once
#include <string>
#include <string_view>

// UTF-8 is the program's own text encoding, so decoding a request is checking it:
// returns the bytes unchanged when they are well-formed UTF-8 (one to four byte sequences),
// otherwise the empty text (overlong forms, surrogates, code points above U+10FFFF, cut sequences).
std::string DecodeUtf8(std::string_view bytes);
