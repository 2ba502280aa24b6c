// File names are UTF-8 text: they reach the file system and come back byte for byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/FilePathUnit.h"
#include "tests/support/FileText.h"
#include "tests/support/TempDir.h"

namespace {

TEST(FilePathTest, ANameCrossesToAPathAndBackUnchangedAndNamesTheSameFile)
{
    const std::vector<std::string> names = {
        "20270104.LOG",
        "客户端.db",              // UTF-8 beyond ASCII
        "Zimmer \xC3\xA4 1.ini",  // a two-byte character
        "raw\xFF\xFE",            // bytes that are no UTF-8: a name the system may still hold
    };
    testsupport::TTempDir dir;
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const std::string fileName = dir.File(name);
        const std::filesystem::path path = PathOfText(fileName);
        EXPECT_EQ(TextOfPath(path), fileName);
        EXPECT_EQ(TextOfPath(path.filename()), name);
        testsupport::WriteFile(fileName, "x");
        EXPECT_TRUE(std::filesystem::is_regular_file(path));
        bool listed = false;
        for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
            listed = listed || TextOfPath(entry.path().filename()) == name;
        EXPECT_TRUE(listed);
    }
}

}  // namespace
