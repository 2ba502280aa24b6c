// Build step: hashes the initial administrator password once, so that the program carries only its
// Argon2id hash (no clear text in the binary) and spends no hashing time at start.
// Usage: kx720-initial-password-hash PASSWORD_FILE HEADER_FILE
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "admin/PasswordHashUnit.h"

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: kx720-initial-password-hash PASSWORD_FILE HEADER_FILE\n";
        return 2;
    }
    std::ifstream passwordFile(argv[1], std::ios::binary);
    if (!passwordFile) {
        std::cerr << "kx720-initial-password-hash: cannot read " << argv[1] << '\n';
        return 1;
    }
    const std::string password{std::istreambuf_iterator<char>(passwordFile), std::istreambuf_iterator<char>()};
    // The hash's alphabet ($, letters, digits, +, /, =, ',') needs no escaping in a string literal.
    std::ofstream header(argv[2], std::ios::binary | std::ios::trunc);
    header << "#pragma once\n"
           << "// Generated at build time from KX720_INITIAL_ADMIN_PASSWORD.\n"
           << "#define KX720_INITIAL_ADMIN_PASSWORD_HASH \"" << TPasswordHash::Hash(password) << "\"\n";
    header.close();
    if (!header) {
        std::cerr << "kx720-initial-password-hash: cannot write " << argv[2] << '\n';
        return 1;
    }
    return 0;
}
