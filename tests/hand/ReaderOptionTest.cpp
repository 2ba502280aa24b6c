// The [Reader] section: a reader's name used as written, text of no name form warned with the first reader.
#include "hand/ReaderOptionUnit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "admin/IniFileUnit.h"
#include "tests/support/FileText.h"
#include "tests/support/TempDir.h"

namespace {

TEST(ReaderOptionTest, AReaderNameIsTakenAndOtherTextWarnedWithTheFirstReader)
{
    const struct {
        std::string Lines;  // of the [Reader] section
        // An empty Device stands both for a section without the key and for refused text; only
        // Warnings tells the two apart.
        std::string Device;
        std::vector<std::string> Warnings;
    } cases[] = {
        {"", "", {}},
        {"Device=usb:1-1.2\n", "usb:1-1.2", {}},
        {"Device=serial:KX 0002\n", "serial:KX 0002", {}},
        {"Device=tcp:127.0.0.1:5750\n", "tcp:127.0.0.1:5750", {}},
        {"Device=1-2\n",
         "",
         {"Option.ini [Reader] Device=1-2 (line 2) is no reader name (usb:PORT, serial:TEXT, hidraw:NODE or a "
          "virtual reader's address), so the first reader found is used"}},
        {"Device=usb:\n",
         "",
         {"Option.ini [Reader] Device=usb: (line 2) is no reader name (usb:PORT, serial:TEXT, hidraw:NODE or a "
          "virtual reader's address), so the first reader found is used"}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.Lines);
        const testsupport::TTempDir dir;
        testsupport::WriteFile(dir.File("Option.ini"), "[Reader]\n" + test.Lines);
        const TIniFile ini(dir.File("Option.ini"));
        TReaderOption option;
        // Load comes before both checks: it fills Device, and its judgement of the text is looked
        // for afterwards in the warnings that ini holds.
        option.Load(ini);
        EXPECT_EQ(option.Device, test.Device);
        EXPECT_EQ(ini.Warnings(), test.Warnings);
    }
}

}  // namespace
