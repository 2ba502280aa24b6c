// The kinds the program holds: each described in full and once, each device slot reaching a device pointer
// of its own, and the process-wide values guard putting back every kind's device and the window's title.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>

#include "admin/KindTitleUnit.h"
#include "host/ProgramKindsUnit.h"
#include "tests/support/FakeDevices.h"
#include "tests/support/FakeHand.h"
#include "tests/support/ProcessWideValues.h"

namespace {

TEST(ProgramKindsTest, EveryKindIsDescribedInFullUnderAValueOfItsOwn)
{
    std::set<int32_t> values;
    for (const TKindDescriptor* kind : ProgramKinds()) {
        SCOPED_TRACE(kind->Kind);
        EXPECT_TRUE(kind->Title && *kind->Title) << "no title";
        EXPECT_TRUE(kind->StartLine && *kind->StartLine) << "no start line";
        EXPECT_NE(kind->Port, nullptr) << "no port option";
        EXPECT_NE(kind->Serve, nullptr) << "no handler";
        EXPECT_TRUE(kind->Device.Get && kind->Device.Put) << "no device slot";
        EXPECT_TRUE(values.insert(kind->Kind).second) << "a value two kinds share";
        EXPECT_EQ(FindProgramKind(kind->Kind), kind);
    }
    EXPECT_EQ(FindProgramKind(ServedKind().Kind), &ServedKind()) << "the served kind is not among the program's";
    EXPECT_EQ(FindProgramKind(0), nullptr);
}

// With a device installed for every kind, emptying one kind's slot empties that kind's alone, and the guard
// puts every device back, as it does the title.
class DeviceSlotTest : public testing::Test {
protected:
    DeviceSlotTest() { Hand = &FakeHand; }

    testsupport::TProcessWideValues SavedGlobals;  // first: the devices go back after the fakes
    testsupport::TFakeHand FakeHand;
    testsupport::TInstalledFakeDevices OtherFakes;
};

TEST_F(DeviceSlotTest, EachKindsSlotHoldsADeviceOfItsOwn)
{
    for (const TKindDescriptor* emptied : ProgramKinds()) {
        SCOPED_TRACE(emptied->Title);
        TKindDevice* device = emptied->Device.Get();
        ASSERT_NE(device, nullptr);
        emptied->Device.Put(nullptr);
        for (const TKindDescriptor* kind : ProgramKinds())
            EXPECT_EQ(kind->Device.Get() == nullptr, kind == emptied) << kind->Title;
        emptied->Device.Put(device);
        EXPECT_EQ(emptied->Device.Get(), device);
    }
}

TEST_F(DeviceSlotTest, TheGuardPutsBackEveryKindsDeviceAndTheTitle)
{
    const std::string title = KindTitle;
    {
        const testsupport::TProcessWideValues saved;
        for (const TKindDescriptor* kind : ProgramKinds())
            kind->Device.Put(nullptr);
        KindTitle = "another title";
    }
    for (const TKindDescriptor* kind : ProgramKinds())
        EXPECT_NE(kind->Device.Get(), nullptr) << kind->Title;
    EXPECT_EQ(KindTitle, title);
}

}  // namespace
