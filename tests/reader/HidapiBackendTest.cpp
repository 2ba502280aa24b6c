// The hidapi backend on this machine's HID interfaces; the reader part is skipped without a reader plugged in.
#include <gtest/gtest.h>

#include <cstdlib>

#include "reader/include/kx720reader.h"
#include "reader/src/ReaderBackend.h"
#include "reader/src/ReaderCore.h"

namespace kx720 {
namespace {

// Both ids must match, so a device that shares the vendor id alone does not count. A listed reader
// is enough here; nothing is opened.
bool ReaderPluggedIn()
{
    for (const HidInterface& hid : HidapiBackend().enumerate())
        if (hid.vendorId == ReaderVendorId && hid.productId == ReaderProductId)
            return true;
    return false;
}

TEST(HidapiBackendTest, ChosenWithoutVirtualReaderAndFindsAPluggedInReader)
{
    ::unsetenv("KX720_VIRTUAL_READER");
    // The variable is removed first, so a value inherited from the shell cannot put the virtual
    // reader in place of hidapi.
    EXPECT_FALSE(VirtualReaderRequested());
    if (!ReaderPluggedIn())
        GTEST_SKIP() << "no reader 0483:5750 on this machine";
    // OpenReader answers 1 for found and 0 for not found, whereas a result code of 1 from the
    // other exports means no reader.
    EXPECT_EQ(OpenReader(1), 1);
    uint8_t version[9] = {};
    EXPECT_EQ(GetReaderVersion(version), KX720_RC_OK);
    CloseReader();
}

TEST(HidapiBackendTest, NoReaderMeansOpenReaderZero)
{
    ::unsetenv("KX720_VIRTUAL_READER");
    if (ReaderPluggedIn())
        GTEST_SKIP() << "a reader is plugged in";
    EXPECT_EQ(OpenReader(1), 0);
    uint8_t card[4] = {};
    EXPECT_EQ(ReadRFID(card), KX720_RC_NO_READER);
}

}  // namespace
}  // namespace kx720
