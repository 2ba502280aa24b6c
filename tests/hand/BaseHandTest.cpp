/*
 * Pins down the base device: port calls fail, and hand operations fail and clear the number passed
 * in, whatever it held.
 */
#include <gtest/gtest.h>

#include <string>

#include "hand/BaseHandUnit.h"

TEST(BaseHandTest, EveryOperationFailsAndEmptiesHandNo)
{
    TBaseHand device;
    EXPECT_FALSE(device.OpenPort());
    EXPECT_FALSE(device.ClosePort());
    for (auto operation : {&TBaseHand::IssueHand, &TBaseHand::ReadHand, &TBaseHand::EraseHand}) {
        std::string handNo = "0A1B2C3D";
        EXPECT_FALSE((device.*operation)(handNo));
        EXPECT_EQ(handNo, "");
    }
}
