/*
 * Checks how the hand options are read from and written to an ini file, using real files in a
 * temporary directory. A test writes a file or leaves it out, loads it, and then compares the
 * fields, or saves and compares the file or a second load.
 */
#include "hand/HandOptionUnit.h"

#include "tests/support/FileConditions.h"
#include "tests/support/FileText.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

using testsupport::ReadFile;
using testsupport::TTempDir;
using testsupport::WriteFile;

namespace {

// Constructing the option only sets the file name; the values are read by the separate Load call.
TOption Loaded(const std::string& fileName)
{
    TOption option(fileName);
    option.Load();
    return option;
}

}  // namespace

TEST(HandOption, WithoutFileEveryKeyHasItsDefaultAndNoFileIsCreated)
{
    TTempDir dir;
    const TOption option = Loaded(dir.File("Option.ini"));
    EXPECT_EQ(option.IniFileName, dir.File("Option.ini"));
    EXPECT_EQ(option.DoorlockType, "IC");
    EXPECT_EQ(option.PortName, "COM1");
    // Only the length of the default is checked, not its value; the save test likewise takes the
    // value from the object.
    EXPECT_EQ(option.HotelId.size(), 8u);
    EXPECT_FALSE(option.LLock);
    EXPECT_EQ(option.CurrentCardNo, 1);
    EXPECT_FALSE(option.AutoReadHand);
    EXPECT_EQ(testsupport::EntryCount(dir.Path()), 0u);
}

TEST(HandOption, SaveAddsTheSectionWithAllSixKeysAndKeepsTheOthers)
{
    TTempDir dir;
    WriteFile(dir.File("Option.ini"), "[SysOption]\nHandPortNo=8886\n");
    TOption option = Loaded(dir.File("Option.ini"));
    option.Save();
    // The whole file is compared, so the order of keys, the blank line before the new section and
    // booleans written as 0 are all fixed here. The foreign section must survive unchanged.
    EXPECT_EQ(ReadFile(dir.File("Option.ini")), "[SysOption]\nHandPortNo=8886\n\n"
                                                "[HandOption]\n"
                                                "DoorlockType=IC\n"
                                                "PortName=COM1\n"
                                                "HotelId=" +
                                                    option.HotelId +
                                                    "\n"
                                                    "CurrentCardNo=1\n"
                                                    "LLock=0\n"
                                                    "AutoReadHand=0\n");
}

TEST(HandOption, ValuesSurviveSaveAndLoad)
{
    TTempDir dir;
    // The quotes around ID belong to the file's syntax and are not part of the value read.
    WriteFile(dir.File("Option.ini"),
              "[HandOption]\nDoorlockType=\"ID\"\nPortName=COM4\nHotelId=H0TEL042\nCurrentCardNo=-25\nLLock=1\n"
              "AutoReadHand=1\n");
    TOption option = Loaded(dir.File("Option.ini"));
    EXPECT_EQ(option.DoorlockType, "ID");
    EXPECT_EQ(option.CurrentCardNo, -25);
    EXPECT_TRUE(option.LLock);
    EXPECT_TRUE(option.AutoReadHand);

    option.Save();
    const TOption reread = Loaded(dir.File("Option.ini"));
    EXPECT_EQ(reread.DoorlockType, "ID");
    EXPECT_EQ(reread.PortName, "COM4");
    EXPECT_EQ(reread.HotelId, "H0TEL042");
    EXPECT_EQ(reread.CurrentCardNo, -25);
    EXPECT_TRUE(reread.LLock);
    EXPECT_TRUE(reread.AutoReadHand);
}

TEST(HandOption, CurrentCardNoIsStoredAsThirtyTwoBits)
{
    struct TCase {
        std::string Stored;
        int64_t Read;
    };
    // 0xFFFFFFFF fits in 32 bits and reads as -1. 4294967296 is one more than 32 bits can hold, so
    // the default 1 is used rather than the truncated 0, just as for text that is no number.
    for (const TCase& c : std::vector<TCase>{{"0xFFFFFFFF", -1},
                                             {"2147483647", 2147483647},
                                             {"-2147483648", INT32_MIN},
                                             {"4294967296", 1},
                                             {"many", 1}}) {
        SCOPED_TRACE(c.Stored);
        TTempDir dir;
        WriteFile(dir.File("Option.ini"), "[HandOption]\nCurrentCardNo=" + c.Stored + "\n");
        EXPECT_EQ(Loaded(dir.File("Option.ini")).CurrentCardNo, c.Read);
    }

    TTempDir dir;
    TOption option(dir.File("Option.ini"));
    option.CurrentCardNo = 0x100000005LL;  // only the low 32 bits are kept
    option.Save();
    // Saving cuts where loading refuses: 0x100000005 is 4294967301, and its low 32 bits are 5.
    EXPECT_EQ(Loaded(dir.File("Option.ini")).CurrentCardNo, 5);
}
