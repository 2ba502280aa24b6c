// The kinds the program holds: each described in full and once, each device slot reaching a device pointer
// of its own (also for a kind the tests have no fake device for), and the process-wide values guard putting
// back every kind's device and the window's title.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <set>
#include <span>
#include <string>
#include <vector>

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

// With the tests' fake device installed for every kind that has one, each fake is reached through one kind's
// slot, emptying one kind's slot empties that kind's alone, and the guard puts every device back, as it does the
// title. A kind the tests have no fake for keeps its slot empty here and is checked all the same: it must not
// share another kind's slot.
class DeviceSlotTest : public testing::Test {
protected:
    DeviceSlotTest() { Hand = &FakeHand; }

    // Every kind's device as installed now, in the program's order.
    static std::vector<TKindDevice*> InstalledDevices()
    {
        std::vector<TKindDevice*> devices;
        for (const TKindDescriptor* kind : ProgramKinds())
            devices.push_back(kind->Device.Get());
        return devices;
    }

    testsupport::TProcessWideValues SavedGlobals;  // first: the devices go back after the fakes
    testsupport::TFakeHand FakeHand;
    testsupport::TInstalledFakeDevices OtherFakes;
};

TEST_F(DeviceSlotTest, EachKindsSlotHoldsADeviceOfItsOwn)
{
    const std::vector<TKindDevice*> installed = InstalledDevices();
    for (const TKindDevice* fake : std::initializer_list<const TKindDevice*>{&FakeHand, &OtherFakes.Doorlock,
                                                                             &OtherFakes.Member, &OtherFakes.Police})
        EXPECT_EQ(std::count(installed.begin(), installed.end(), fake), 1)
            << "a fake reached through no kind's slot, or through two";
    const std::span<const TKindDescriptor* const> kinds = ProgramKinds();
    for (size_t emptied = 0; emptied < kinds.size(); ++emptied) {
        SCOPED_TRACE(kinds[emptied]->Title);
        kinds[emptied]->Device.Put(nullptr);
        for (size_t kind = 0; kind < kinds.size(); ++kind)
            EXPECT_EQ(kinds[kind]->Device.Get(), kind == emptied ? nullptr : installed[kind]) << kinds[kind]->Title;
        kinds[emptied]->Device.Put(installed[emptied]);
        EXPECT_EQ(kinds[emptied]->Device.Get(), installed[emptied]);
    }
}

TEST_F(DeviceSlotTest, TheGuardPutsBackEveryKindsDeviceAndTheTitle)
{
    const std::vector<TKindDevice*> installed = InstalledDevices();
    const std::string title = KindTitle;
    {
        const testsupport::TProcessWideValues saved;
        for (const TKindDescriptor* kind : ProgramKinds())
            kind->Device.Put(nullptr);
        KindTitle = "another title";
    }
    EXPECT_EQ(InstalledDevices(), installed);
    EXPECT_EQ(KindTitle, title);
}

}  // namespace
