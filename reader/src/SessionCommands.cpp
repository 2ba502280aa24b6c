// Opening and closing the reader.
#include "reader/include/kx720reader.h"
#include "reader/src/ReaderCore.h"

using namespace kx720;

KX720_EXPORT int32_t KX720_CALL OpenReader(int32_t /*mode*/)
{
    return GuardedExport(0, [&]() -> int32_t {
        if (!OpenAndExchange(cmdSound, {SoundOpened}))
            return 0;
        return 1;  // the greeting's reply is not examined
    });
}

KX720_EXPORT int32_t KX720_CALL CloseReader(void)
{
    return GuardedExport(0, [&]() -> int32_t {
        ReleaseReader();
        return KX720_RC_OK;
    });
}

KX720_EXPORT int32_t KX720_CALL SelectReader(const char* name)
{
    return GuardedExport(KX720_RC_NO_READER, [&]() -> int32_t { return SelectServedReader(name); });
}
