/*
 * Checks which files the removal of old day logs deletes, first by calling RemoveOldDayLogs with a
 * fixed date, then through TLogRetention, which does it on construction and has a thread to stop
 * on destruction. The first test can use exact dates because today is a parameter; the second has
 * to build its file names from the real local date. Both work on real files in temporary
 * directories.
 */
#include "admin/LogRetentionUnit.h"

#include "tests/support/FileText.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

using namespace std::chrono;
using testsupport::ReadFile;
using testsupport::TTempDir;
using testsupport::WriteFile;

namespace {

// Takes sys_days so that callers can subtract days across month and year ends; the zero padding
// gives the eight digits of a day log's name.
std::string DayLogName(sys_days date)
{
    const year_month_day day(date);
    char name[32];
    std::snprintf(name, sizeof name, "%04d%02u%02u.LOG", static_cast<int>(day.year()),
                  static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day()));
    return name;
}

}  // namespace

TEST(LogRetention, RemovesOnlyDayLogsOlderThanTheDaysKept)
{
    TTempDir dir;
    const year_month_day today = 2024y / March / 1;  // after a leap day
    struct TFile {
        std::string Name;
        bool Removed;
    };
    // Names that only resemble a day log stay, whatever their age: other case, a suffix or prefix,
    // a wrong digit count, or a date that does not exist, such as month 13 or 29 February 2023.
    const std::vector<TFile> files = {
        {"20240301.LOG", false},                                                      // today
        {"20240229.LOG", false},                                                      // 1 day before
        {"20240227.LOG", false},                                                      // 3 days before: still kept
        {"20240226.LOG", true},                                                       // 4 days before
        {"20231231.LOG", true},  {"19991231.LOG", true},    {"20240302.LOG", false},  // a later date
        {"20240101.log", false}, {"20240101.LOG.1", false}, {"x20240101.LOG", false}, {"notes.LOG", false},
        {"2024010.LOG", false},  {"202401011.LOG", false},  {"2024-1-1.LOG", false},  {"20241301.LOG", false},
        {"20230229.LOG", false}, {"20200101.LOG", true},
    };
    for (const TFile& file : files)
        WriteFile(dir.File(file.Name), "x");
    // A directory and a symbolic link with old day names must both stay, and so must the link's
    // target outside.
    std::filesystem::create_directory(dir.File("20200102.LOG"));
    TTempDir outside;
    WriteFile(outside.File("20200103.LOG"), "target");
    std::filesystem::create_symlink(outside.File("20200103.LOG"), dir.File("20200103.LOG"));

    // Runs first, while the old files are still there, so a 0 taken as "keep none" would show.
    EXPECT_TRUE(RemoveOldDayLogs(dir.Dir(), 0, today).empty()) << "0 keeps every day log";
    std::vector<std::string> removed = RemoveOldDayLogs(dir.Dir(), 3, today);

    // Directory order is unspecified, so the names are sorted before the comparison.
    std::sort(removed.begin(), removed.end());
    EXPECT_EQ(removed, (std::vector<std::string>{"19991231.LOG", "20200101.LOG", "20231231.LOG", "20240226.LOG"}));
    for (const TFile& file : files)
        EXPECT_EQ(std::filesystem::exists(dir.File(file.Name)), !file.Removed) << file.Name;
    EXPECT_TRUE(std::filesystem::is_directory(dir.File("20200102.LOG")));
    EXPECT_TRUE(std::filesystem::is_symlink(dir.File("20200103.LOG")));
    EXPECT_EQ(ReadFile(outside.File("20200103.LOG")), "target");
}

TEST(LogRetention, RemovesAtOnceWhenMadeAndStopsPromptlyWhenDestroyed)
{
    TTempDir dir;
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // tm_year counts from 1900 and tm_mon from 0, hence the two corrections.
    const sys_days localToday = sys_days(year{local.tm_year + 1900} / (local.tm_mon + 1) / local.tm_mday);
    // 40 and 2 days lie far from the 30 kept, so midnight passing during the test changes nothing.
    WriteFile(dir.File(DayLogName(localToday - days(40))), "old");
    WriteFile(dir.File(DayLogName(localToday - days(2))), "recent");

    const auto start = steady_clock::now();
    {
        // The checks follow without waiting, so the first removal must be done when the
        // constructor returns.
        TLogRetention retention(dir.Dir(), 30);
        EXPECT_FALSE(std::filesystem::exists(dir.File(DayLogName(localToday - days(40)))));
        EXPECT_TRUE(std::filesystem::exists(dir.File(DayLogName(localToday - days(2)))));
    }
    // The block's end has run the destructor; one that waited for the next daily round would take
    // far longer than a minute.
    EXPECT_LT(steady_clock::now() - start, minutes(1)) << "the daily thread must wake when destroyed";
}
