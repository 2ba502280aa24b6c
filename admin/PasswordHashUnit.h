#pragma once
#include <string>

// Salted one-way password hashes in Argon2id form ("$argon2id$...").
class TPasswordHash {
public:
    enum class TCost { Interactive, Minimum };

    // A new hash with a fresh random salt; throws std::runtime_error if hashing fails (out of memory).
    static std::string Hash(const std::string& plain);
    // True when plain matches the stored hash; false for any text that is no valid hash.
    static bool Verify(const std::string& plain, const std::string& hash);
    // True when the text is in hashed form (begins with "$argon2id$"); anything else is a plain password.
    static bool IsHashed(const std::string& text);
    // Cost of new hashes. Interactive is the default; Minimum exists only to keep test suites fast.
    static void SetCost(TCost cost);
    static TCost Cost();
};
