/*
 * Checks the digest, Base64 and comparison functions against tables of fixed inputs and results.
 * Hex turns raw digest bytes into readable text for the SHA-256 cases, and the Base64 table runs
 * in both directions. Inputs with zero bytes recur because such bytes must count as content.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "endpoint/DigestUnit.h"

namespace {

std::string Hex(const std::string& bytes)
{
    static constexpr char Digits[] = "0123456789abcdef";
    std::string hex;
    // As unsigned char the byte 0xE3 is 227, so the shift gives 14 and the digit 'e'; a negative
    // char would index before the table.
    for (const unsigned char byte : bytes) {
        hex += Digits[byte >> 4];
        hex += Digits[byte & 0xF];
    }
    return hex;
}

TEST(DigestTest, Sha256OfKnownTexts)
{
    EXPECT_EQ(Hex(Sha256Digest("")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(Hex(Sha256Digest("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // The explicit length 3 keeps the bytes after the zero, which a plain literal would drop.
    EXPECT_EQ(Sha256Digest(std::string("a\0b", 3)).size(), 32u);
    EXPECT_NE(Sha256Digest(std::string("a\0b", 3)), Sha256Digest("a")) << "bytes after a zero byte count";
}

TEST(DigestTest, Base64BothWaysOnKnownTexts)
{
    const struct {
        std::string Bytes;
        const char* Text;
    } cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foobar", "Zm9vYmFy"},
        {"user:令牌", "dXNlcjrku6TniYw="},
        {std::string("\0\xFF\xFE", 3), "AP/+"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Base64Text(c.Bytes), c.Text);
        EXPECT_EQ(Base64Bytes(c.Text), c.Bytes) << c.Text;
    }
}

TEST(DigestTest, Base64RefusesAnythingButPaddedStandardText)
{
    // "Zh==" has the right shape but leaves bits over: h is 33, whose low four bits are 0001,
    // while g is 32 and leaves 0000.
    for (const char* text :
         {"Zg", "Zg=", "Zg===", "Zh==", "Zm9v ", " Zm9v", "Zm9v\n", "Zm-v", "Zm_v", "Zm9v=", "=", "Zm9v Zm9v"}) {
        EXPECT_EQ(Base64Bytes(text), std::nullopt) << '"' << text << '"';
    }
}

TEST(DigestTest, SameBytesOnlyForEqualLengthAndContent)
{
    const struct {
        std::string A, B;
        bool Same;
    } cases[] = {
        {"", "", true},
        {"token", "token", true},
        {std::string("a\0b", 3), std::string("a\0b", 3), true},
        {std::string("a\0b", 3), std::string("a\0c", 3), false},
        {"token", "Token", false},
        {"token", "token ", false},
        {"token", "", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SameBytesInConstantTime(c.A, c.B), c.Same) << c.A << " / " << c.B;
}

}  // namespace
