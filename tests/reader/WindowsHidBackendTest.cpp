// The Windows HID backend on this machine's HID interfaces: the SetupAPI walk runs and, without a reader
// plugged in, the library finds none and sends nothing.
#include <gtest/gtest.h>

#include "reader/include/kx720reader.h"
#include "reader/src/ReaderBackend.h"
#include "reader/src/ReaderCore.h"
#include "tests/support/ReaderFixture.h"

namespace kx720 {
namespace {

TEST(WindowsHidBackendTest, ChosenWithoutVirtualReaderAndEnumeratesAtMost128Interfaces)
{
    SetEnvironment("KX720_VIRTUAL_READER", nullptr);
    const std::vector<HidInterface> interfaces = WindowsHidBackend().enumerate();
    EXPECT_LE(interfaces.size(), static_cast<size_t>(MaxInterfaces));
    bool readerPresent = false;
    for (const HidInterface& hid : interfaces)
        readerPresent |= hid.vendorId == ReaderVendorId && hid.productId == ReaderProductId;
    if (readerPresent)
        GTEST_SKIP() << "a reader is plugged in";
    EXPECT_EQ(OpenReader(1), 0);
    uint8_t card[4] = {9, 9, 9, 9};
    EXPECT_EQ(ReadRFID(card), KX720_RC_NO_READER);
    EXPECT_EQ(card[0], 9) << "nothing is written without a reader";
}

}  // namespace
}  // namespace kx720
