/*
 * Runs the text conversions over tables of inputs and compares each result with the expected one.
 * A row names the text, and the loop below the table reports that text when a check fails. The
 * conversions come in three forms: one answers whether the text was valid, one throws, and one
 * falls back to a default.
 */
#include <gtest/gtest.h>

#include "interface/TextValueUnit.h"

namespace {

struct TIntCase {
    const char* Text;
    bool Valid;
    int32_t Value;
};

TEST(TryTextToInt32, ReadsDecimalAndHexadecimalWithBlanksAndSign)
{
    // Hexadecimal digits give a 32-bit pattern, so 0xFFFFFFFF reads as -1, while nine digits as in
    // $100000000 are refused. Decimal text must fit the signed range: 2147483648 is one too many.
    const TIntCase cases[] = {
        {"0", true, 0},
        {"1", true, 1},
        {" 11", true, 11},
        {"11 ", true, 11},
        {"+2", true, 2},
        {"-1", true, -1},
        {"$1F", true, 31},
        {"0x1f", true, 31},
        {"0X10", true, 16},
        {"-$10", true, -16},
        {"0xFFFFFFFF", true, -1},
        {"\r\n$FFFFFFFF\t", true, -1},
        {"$100000000", false, 0},
        {"2147483647", true, INT32_MAX},
        {"-2147483648", true, INT32_MIN},
        {"2147483648", false, 0},
        {"$", false, 0},
        {"0x", false, 0},
        {"", false, 0},
        {"  ", false, 0},
        {"abc", false, 0},
        {"1.5", false, 0},
        {"1a", false, 0},
        {"--1", false, 0},
        {"1 2", false, 0},
        {"１", false, 0},
    };
    for (const TIntCase& c : cases) {
        // No row expects 12345, so finding it afterwards proves that a refused text leaves the
        // output untouched.
        int32_t value = 12345;
        EXPECT_EQ(TryTextToInt32(c.Text, value), c.Valid) << '"' << c.Text << '"';
        EXPECT_EQ(value, c.Valid ? c.Value : 12345) << '"' << c.Text << '"';
    }
}

TEST(TextToInt32, ThrowsAConversionErrorQuotingTheText)
{
    EXPECT_EQ(TextToInt32(" 2"), 2);
    EXPECT_THROW(TextToInt32(""), EConvertError);
    try {
        TextToInt32("male");
        FAIL();
    } catch (const EConvertError& error) {
        EXPECT_STREQ(error.what(), "'male' is not a valid integer");
    }
}

struct TBoolCase {
    const char* Text;
    bool Default;
    bool Expected;
};

TEST(TextToBoolDef, ReadsNumbersAndTheWordsTrueAndFalse)
{
    // Every readable text is paired with the default opposite to its expected value, so merely
    // returning the default would fail the row.
    const TBoolCase cases[] = {
        {"1", false, true},    {"0", true, false},    {"-1", false, true},    {"2", false, true},
        {"0.0", true, false},  {"0.5", false, true},  {" 1 ", false, true},   {"true", false, true},
        {"TRUE", false, true}, {"True", false, true}, {"false", true, false}, {"FaLsE", true, false},
        {"no", false, false},  {"yes", false, false}, {"", false, false},     {"", true, true},
        {"tru", true, true},   {"1x", false, false},
    };
    for (const TBoolCase& c : cases)
        EXPECT_EQ(TextToBoolDef(c.Text, c.Default), c.Expected) << '"' << c.Text << "\" default " << c.Default;
}

}  // namespace
