// The one notation of integers in text, as Option.ini and the requests both read it.
#include "common/IntegerTextUnit.h"

#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>

namespace {

TEST(IntegerText, ReadsDecimalAndTheHexadecimalPatternAndNothingElse)
{
    const struct {
        std::string Text;
        std::optional<int32_t> Value;
    } cases[] = {
        // Decimal, as the options' writer writes every integer: the 32-bit signed range and no further.
        {"0", 0},
        {"08", 8},
        {"+7", 7},
        {"-5", -5},
        {"2147483647", INT32_MAX},
        {"-2147483648", INT32_MIN},
        {"2147483648", std::nullopt},
        {"-2147483649", std::nullopt},
        {"99999999999999999999", std::nullopt},
        // Hexadecimal after "$", "0x" or "0X": the digits are the 32-bit pattern, a sign before the prefix.
        {"$10", 16},
        {"0x10", 16},
        {"0X1f", 31},
        {"$7FFFFFFF", INT32_MAX},
        {"$80000000", INT32_MIN},
        {"$FFFFFFFF", -1},
        {"0xFFFFFFFF", -1},
        {"$0000000000FF", 255},
        {"$100000000", std::nullopt},
        {"0x1FFFFFFFF", std::nullopt},
        {"-$10", -16},
        {"+$10", 16},
        {"-0x10", -16},
        {"-$FFFFFFFF", 1},
        {"-$80000000", INT32_MIN},
        // Nothing around or inside a number, and no other form.
        {"", std::nullopt},
        {"$", std::nullopt},
        {"0x", std::nullopt},
        {"-", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"- 5", std::nullopt},
        {"+-5", std::nullopt},
        {"--1", std::nullopt},
        {"$-1", std::nullopt},
        {"0x+1", std::nullopt},
        {"$$1", std::nullopt},
        {"x10", std::nullopt},
        {"0x0x1", std::nullopt},
        {"1a", std::nullopt},
        {"$1G", std::nullopt},
        {"1.5", std::nullopt},
        {"1e3", std::nullopt},
        {"1,000", std::nullopt},
        {"０", std::nullopt},
        {std::string("1\0", 2), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReadInt32Text(c.Text), c.Value) << '"' << c.Text << '"';
}

}  // namespace
