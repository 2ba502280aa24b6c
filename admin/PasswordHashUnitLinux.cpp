#include "admin/PasswordHashUnit.h"

#include <sodium.h>

#include <stdexcept>

namespace {

void InitialiseSodium()
{
    static const bool initialised = sodium_init() >= 0;
    if (!initialised)
        throw std::runtime_error("the password hashing library cannot be initialised");
}

}  // namespace

std::string TPasswordHash::Hash(const std::string& plain)
{
    InitialiseSodium();
    const bool minimum = Cost() == TCost::Minimum;
    char hash[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(hash, plain.data(), plain.size(),
                              minimum ? crypto_pwhash_OPSLIMIT_MIN : crypto_pwhash_OPSLIMIT_INTERACTIVE,
                              minimum ? crypto_pwhash_MEMLIMIT_MIN : crypto_pwhash_MEMLIMIT_INTERACTIVE,
                              crypto_pwhash_ALG_ARGON2ID13) != 0)
        throw std::runtime_error("the password cannot be hashed: out of memory");
    return hash;
}

bool TPasswordHash::Verify(const std::string& plain, const std::string& hash)
{
    InitialiseSodium();
    if (!IsHashed(hash) || hash.size() >= crypto_pwhash_STRBYTES)
        return false;
    return crypto_pwhash_str_verify(hash.c_str(), plain.data(), plain.size()) == 0;
}
