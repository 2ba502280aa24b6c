/*
 * Runs TSysOption against real Option.ini files, covering defaults, parsing, saving, the
 * administrator's password and saves that fail. A typical test writes a file, gets an object
 * through Loaded, changes or saves it, and then compares the file's text or loads it a second
 * time. Every test has its own temporary directory, so no option file passes from one to another.
 * The one setting they share is the cost of password hashing, which a global test environment
 * lowers before the first test runs.
 */
#include "admin/SysOptionUnit.h"

#include "admin/IniFileUnit.h"
#include "admin/PasswordHashUnit.h"

#include "tests/support/FileConditions.h"
#include "tests/support/FileText.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <regex>
#include <stdexcept>

using testsupport::ReadFile;
using testsupport::TTempDir;
using testsupport::WriteFile;

namespace {

// New hashes in this suite use libsodium's minimum cost so the tests stay fast.
class TMinimumHashCost : public testing::Environment {
public:
    // The cost is set through a static call and so holds for the whole process, including other
    // suites linked into the same program.
    void SetUp() override { TPasswordHash::SetCost(TPasswordHash::TCost::Minimum); }
};
// The variable exists so that the registration runs during static initialisation, before the tests
// start. GoogleTest owns the environment from then on, so it must not be deleted here.
testing::Environment* const MinimumHashCost = testing::AddGlobalTestEnvironment(new TMinimumHashCost);

// Load without an argument reads the file named in the constructor. The file need not exist, and
// the returned object still knows its path, so a later Save goes there.
TSysOption Loaded(const std::string& fileName)
{
    TSysOption option(fileName);
    option.Load();
    return option;
}

// The stored file with every Argon2id hash replaced by "<hash>".
std::string WithoutHashes(const std::string& text)
{
    // Salts make every new hash different, so saved text can be compared only with the hashes
    // masked. The match stops before a carriage return or newline, which keeps the line structure:
    // "Password=$argon2id$..." becomes "Password=<hash>" on its own line.
    return std::regex_replace(text, std::regex(R"(\$argon2id\$[^\r\n]*)"), "<hash>");
}

}  // namespace

TEST(SysOption, WithoutFileEveryKeyHasItsDefaultAndNoFileIsCreated)
{
    TTempDir dir;
    const TSysOption option = Loaded(dir.File("Option.ini"));

    EXPECT_EQ(option.IniFileName, dir.File("Option.ini"));
    EXPECT_EQ(option.DoorlockPortNo, 8886);
    EXPECT_EQ(option.HandPortNo, 8886);
    EXPECT_EQ(option.PolicePortNo, 8885);
    EXPECT_EQ(option.MemberPortNo, 8883);
    EXPECT_EQ(option.ScanPortNo, 8881);
    EXPECT_TRUE(option.WriteLog);
    EXPECT_EQ(option.DelayMinutes, 0);
    EXPECT_EQ(option.DelayMinutes2, 0);
    EXPECT_FALSE(option.UseNativeDoorlockDb);
    EXPECT_FALSE(option.SaveDoorlockRecord);
    EXPECT_FALSE(option.AutoReadDoorCard);
    EXPECT_EQ(option.PmsServer, "127.0.0.1");
    EXPECT_EQ(option.PmsServerPort, 9873);
    EXPECT_EQ(option.DbConnection, "");
    // Even the built-in initial password is held as a hash, never as plain text.
    EXPECT_TRUE(TPasswordHash::IsHashed(option.Password));
    EXPECT_TRUE(option.CheckPassword(KX720_INITIAL_ADMIN_PASSWORD));
    // One character more than the right password, so a check that compared only the beginning
    // would be caught.
    EXPECT_FALSE(option.CheckPassword(std::string(KX720_INITIAL_ADMIN_PASSWORD) + "0"));
    // Loading must not write the defaults out; the directory stays empty until something is saved.
    EXPECT_EQ(testsupport::EntryCount(dir.Path()), 0u);
}

// Load must get past a path it cannot read without throwing. A directory in the file's place does
// this for root as well, whom permission bits would not stop.
TEST(SysOption, UnreadableOptionFileGivesDefaults)
{
    TTempDir dir;
    std::filesystem::create_directory(dir.File("Option.ini"));  // exists, but cannot be read as a file
    const TSysOption option = Loaded(dir.File("Option.ini"));
    EXPECT_EQ(option.HandPortNo, 8886);
    EXPECT_TRUE(option.CheckPassword(KX720_INITIAL_ADMIN_PASSWORD));
}

TEST(SysOption, KeysReadByTheFileRules)
{
    // Each row sets one key and states all three values, so it also shows that a bad value leaves
    // the other keys at their defaults.
    struct TCase {
        std::string Line;
        int32_t HandPortNo;
        bool WriteLog;
        std::string PmsServer;
    };
    // Hexadecimal is taken after "0x" or "$" with digits in either case: 22BE is 8192 + 512 + 176
    // + 14 = 8894. For WriteLog, 0 is false and the other integers here are true, while "false" is
    // no integer and gives the default, true. An empty PmsServer stays empty and does not become
    // 127.0.0.1.
    const std::vector<TCase> cases = {
        {"HandPortNo=0x22BE", 8894, true, "127.0.0.1"},
        {"HandPortNo=$22be", 8894, true, "127.0.0.1"},
        {"HandPortNo=port", 8886, true, "127.0.0.1"},
        {"HandPortNo=", 8886, true, "127.0.0.1"},
        {"HandPortNo=70000", 8886, true, "127.0.0.1"},  // beyond 65535: warned, the default used
        {"WriteLog=0", 8886, false, "127.0.0.1"},
        {"WriteLog=2", 8886, true, "127.0.0.1"},
        {"WriteLog=-1", 8886, true, "127.0.0.1"},
        {"WriteLog=false", 8886, true, "127.0.0.1"},
        {"[DoorlockOption]\nPmsServer=\"pms.hotel.local\"", 8886, true, "pms.hotel.local"},
        {"[DoorlockOption]\nPmsServer=", 8886, true, ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Line);
        TTempDir dir;
        // A row that opens with "[DoorlockOption]" merely leaves [SysOption] empty, and its key
        // lands in its own section.
        WriteFile(dir.File("Option.ini"), "[SysOption]\n" + c.Line + "\n");
        const TSysOption option = Loaded(dir.File("Option.ini"));
        EXPECT_EQ(option.HandPortNo, c.HandPortNo);
        EXPECT_EQ(option.WriteLog, c.WriteLog);
        EXPECT_EQ(option.PmsServer, c.PmsServer);
    }
}

TEST(SysOption, SaveWritesEveryKeyInOrderAndKeepsTheRestOfTheFile)
{
    TTempDir dir;
    // Holds a comment, one key of the object and a section the object does not write, so that each
    // kind of text can be followed through the save.
    WriteFile(dir.File("Option.ini"), "; front desk PC 2\n"
                                      "[SysOption]\n"
                                      "Password=secret\n"
                                      "\n"
                                      "[HandOption]\n"
                                      "PortName=COM3\n");
    TSysOption option = Loaded(dir.File("Option.ini"));
    option.Save();

    // Password keeps its place, the missing keys follow it ahead of the blank line, and the
    // missing section goes to the end of the file after a blank line of its own.
    EXPECT_EQ(WithoutHashes(ReadFile(dir.File("Option.ini"))), "; front desk PC 2\n"
                                                               "[SysOption]\n"
                                                               "Password=<hash>\n"
                                                               "DoorlockPortNo=8886\n"
                                                               "HandPortNo=8886\n"
                                                               "PolicePortNo=8885\n"
                                                               "MemberPortNo=8883\n"
                                                               "ScanPortNo=8881\n"
                                                               "WriteLog=1\n"
                                                               "\n"
                                                               "[HandOption]\n"
                                                               "PortName=COM3\n"
                                                               "\n"
                                                               "[DoorlockOption]\n"
                                                               "DelayMinutes=0\n"
                                                               "DelayMinutes2=0\n"
                                                               "UseNativeDoorlockDb=0\n"
                                                               "SaveDoorlockRecord=0\n"
                                                               "AutoReadDoorCard=0\n"
                                                               "PmsServer=127.0.0.1\n"
                                                               "PmsServerPort=9873\n"
                                                               "DbConnection=\n");
    // The masked comparison cannot tell which password was hashed; this shows it was the one from
    // the old file.
    EXPECT_TRUE(Loaded(dir.File("Option.ini")).CheckPassword("secret"));
}

TEST(SysOption, EveryValueSurvivesSaveAndLoad)
{
    TTempDir dir;
    TSysOption option(dir.File("Option.ini"));
    option.Load();
    // Every value differs from its default, and the numbers run from 1 to 8 without repeats. A key
    // that is not saved, or two keys that are mixed up, therefore show after the reload.
    option.DoorlockPortNo = 1;
    option.HandPortNo = 2;
    option.UseNativeDoorlockDb = true;
    option.SaveDoorlockRecord = true;
    option.PolicePortNo = 3;
    option.MemberPortNo = 4;
    option.ScanPortNo = 5;
    option.DelayMinutes = 6;
    option.DelayMinutes2 = 7;
    option.WriteLog = false;
    option.AutoReadDoorCard = true;
    // The blanks at both ends belong to the value and must come back.
    option.PmsServer = " pms host ";
    option.PmsServerPort = 8;
    // Contains further "=" signs and a blank, so only the first "=" of the line may separate key
    // from value.
    option.DbConnection = "postgresql://dbname=locks host=10.0.0.9";
    option.SetPassword("new one");
    option.Save();

    const TSysOption reread = Loaded(dir.File("Option.ini"));
    EXPECT_EQ(reread.DoorlockPortNo, 1);
    EXPECT_EQ(reread.HandPortNo, 2);
    EXPECT_TRUE(reread.UseNativeDoorlockDb);
    EXPECT_TRUE(reread.SaveDoorlockRecord);
    EXPECT_EQ(reread.PolicePortNo, 3);
    EXPECT_EQ(reread.MemberPortNo, 4);
    EXPECT_EQ(reread.ScanPortNo, 5);
    EXPECT_EQ(reread.DelayMinutes, 6);
    EXPECT_EQ(reread.DelayMinutes2, 7);
    EXPECT_FALSE(reread.WriteLog);
    EXPECT_TRUE(reread.AutoReadDoorCard);
    EXPECT_EQ(reread.PmsServer, " pms host ");
    EXPECT_EQ(reread.PmsServerPort, 8);
    EXPECT_EQ(reread.DbConnection, "postgresql://dbname=locks host=10.0.0.9");
    // Equal text shows that Load takes a stored hash as it is; hashing it again would give a
    // different string.
    EXPECT_EQ(reread.Password, option.Password);
    EXPECT_TRUE(reread.CheckPassword("new one"));
}

TEST(SysOption, PlainTextPasswordKeepsWorkingAndIsStoredOnlyHashed)
{
    TTempDir dir;
    WriteFile(dir.File("Option.ini"), "[SysOption]\nPassword=Front Desk 7\n");
    TSysOption option = Loaded(dir.File("Option.ini"));
    // Hashing happens already in Load, in memory only. The plain text stays in the file until Save
    // replaces it.
    EXPECT_TRUE(TPasswordHash::IsHashed(option.Password));
    EXPECT_TRUE(option.CheckPassword("Front Desk 7"));

    option.Save();
    const std::string stored = ReadFile(dir.File("Option.ini"));
    EXPECT_EQ(stored.find("Front Desk 7"), std::string::npos);
    EXPECT_NE(stored.find("Password=$argon2id$"), std::string::npos);
    EXPECT_TRUE(Loaded(dir.File("Option.ini")).CheckPassword("Front Desk 7"));
}

// An empty value is a choice of its own, distinct from a missing key, which would bring the
// initial password into force.
TEST(SysOption, PresentEmptyPasswordIsTheEmptyPasswordNotTheInitialOne)
{
    TTempDir dir;
    WriteFile(dir.File("Option.ini"), "[SysOption]\nPassword=\n");
    const TSysOption option = Loaded(dir.File("Option.ini"));
    EXPECT_TRUE(option.CheckPassword(""));
    // Typed blanks are trimmed away before the comparison, which leaves the empty password.
    EXPECT_TRUE(option.CheckPassword("   "));
    EXPECT_FALSE(option.CheckPassword(KX720_INITIAL_ADMIN_PASSWORD));
}

// What counts is the password itself, not whether the key is present: the initial password written
// out in plain text is still reported as in force.
TEST(SysOption, InitialPasswordIsInForceUntilTheFileOrAChangeSetsAnother)
{
    const struct {
        const char* Name;
        std::string Text;  // the whole file; "" for no file
        bool Initial;
    } cases[] = {
        {"NoFile", "", true},
        {"NoPasswordKey", "[SysOption]\nHandPortNo=8886\n", true},
        {"InitialInPlainText", "[SysOption]\nPassword=" + std::string(KX720_INITIAL_ADMIN_PASSWORD) + "\n", true},
        {"OtherInPlainText", "[SysOption]\nPassword=" + std::string(KX720_INITIAL_ADMIN_PASSWORD) + "0\n", false},
        {"Empty", "[SysOption]\nPassword=\n", false},
        {"OtherHashed", "[SysOption]\nPassword=" + TPasswordHash::Hash("Front Desk 7") + "\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TTempDir dir;
        if (!c.Text.empty())
            WriteFile(dir.File("Option.ini"), c.Text);
        TSysOption option = Loaded(dir.File("Option.ini"));
        EXPECT_EQ(option.InitialPasswordInForce(), c.Initial);
        // The change takes effect in the object at once, without a Save.
        option.SetPassword("Front Desk 7");
        EXPECT_FALSE(option.InitialPasswordInForce());
    }
}

TEST(SysOption, TypedPasswordIsTrimmedAndComparedWithCase)
{
    TTempDir dir;
    // Nothing is loaded here: setting and checking a password work on a freshly constructed
    // object.
    TSysOption option(dir.File("Option.ini"));
    option.SetPassword("  Admin\t");
    EXPECT_TRUE(option.CheckPassword("Admin"));
    EXPECT_TRUE(option.CheckPassword(" \tAdmin \r\n"));
    EXPECT_FALSE(option.CheckPassword("admin"));
    // Trimming touches only the ends; a blank inside makes another password.
    EXPECT_FALSE(option.CheckPassword("Ad min"));

    // Kept before the next call overwrites it. Both calls set the same password once trimmed, so
    // only the salt can make the two hashes differ.
    const std::string first = option.Password;
    option.SetPassword("Admin");
    EXPECT_NE(option.Password, first) << "every stored hash gets its own salt";
}

TEST(SysOption, FailedSaveThrowsNamingTheFileAndKeepsTheOldFile)
{
    TTempDir dir;
    WriteFile(dir.File("Option.ini"), "[SysOption]\nPassword=old\n");
    // The old file has 25 bytes and fits under the limit of 40 set below, but the new text with
    // its hash and all the other keys does not, so the write breaks off partway.
    TSysOption option = Loaded(dir.File("Option.ini"));
    {
        // Confined to its own block so that the limit covers the save alone.
        testsupport::TFileSizeLimit diskAlmostFull(40);
        try {
            option.Save();
            ADD_FAILURE() << "Save succeeded on a full disk";
        } catch (const std::runtime_error& error) {
            EXPECT_NE(std::string(error.what()).find(dir.File("Option.ini")), std::string::npos) << error.what();
        }
    }
    // Save must not truncate or overwrite the old file before the new text is completely written.
    EXPECT_EQ(ReadFile(dir.File("Option.ini")), "[SysOption]\nPassword=old\n");
}

TEST(SysOption, SaveIntoReadOnlyDirectoryThrowsAndKeepsTheOldFile)
{
    if (!testsupport::PermissionsApply())
        GTEST_SKIP() << "root ignores directory permissions";
    TTempDir dir;
    WriteFile(dir.File("Option.ini"), "[SysOption]\nPassword=old\n");
    // Loaded while the directory is still writable. Mode 0555 then forbids creating or renaming
    // entries in it but leaves the file's own mode alone, so a Save that wrote into the existing
    // file would succeed and fail this test.
    TSysOption option = Loaded(dir.File("Option.ini"));
    ::chmod(dir.Path().c_str(), 0555);
    EXPECT_THROW(option.Save(), std::runtime_error);
    EXPECT_EQ(ReadFile(dir.File("Option.ini")), "[SysOption]\nPassword=old\n");
}
