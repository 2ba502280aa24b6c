#pragma once
// SHA-256 digests, Base64 text and the comparison of secrets, as the HTTP endpoint's credentials and its
// page's content policy need them.
#include <optional>
#include <string>
#include <string_view>

// The 32 bytes of the SHA-256 digest of bytes.
std::string Sha256Digest(std::string_view bytes);
// bytes in Base64: the standard alphabet, padded with '='.
std::string Base64Text(std::string_view bytes);
// The bytes text stands for in padded standard Base64; nullopt for a character outside the alphabet (blanks
// too), padding missing or to spare, or bits left over in the last character.
std::optional<std::string> Base64Bytes(std::string_view text);
// Whether a and b hold the same bytes, in a time that depends on their length alone; false when the lengths
// differ. Compare digests of equal length where the length itself is a secret.
bool SameBytesInConstantTime(std::string_view a, std::string_view b);
