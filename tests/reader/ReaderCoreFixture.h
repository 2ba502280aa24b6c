// The in-process virtual reader for tests that also set the core's internal settings; each test ends with
// the shipped ones.
#pragma once
#include "tests/reader/CoreSettings.h"
#include "tests/support/ReaderFixture.h"

namespace kx720 {

class ReaderCoreFixture : public ReaderFixture {
protected:
    void TearDown() override
    {
        ReaderFixture::TearDown();
        RestoreShippedSettings();
    }

    // The reader takes commands but never answers again, and the library waits only ShortReplyTimeoutMs.
    void SilenceReader()
    {
        Reader().SetSilent(true);
        SetReplyTimeoutMs(ShortReplyTimeoutMs);
    }
};

}  // namespace kx720
