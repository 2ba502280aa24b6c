// Starts an in-process virtual reader and points the reader library at it: on a temporary Unix socket, or on
// a free loopback TCP port when KX720_TEST_READER_TRANSPORT=tcp (always on Windows, which has no Unix sockets).
#pragma once
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tools/virtual-reader/VirtualReader.h"

namespace kx720 {

// Sets or (with nullptr) removes a variable of this process's environment.
void SetEnvironment(const char* name, const char* value);

class ReaderFixture : public ::testing::Test {
protected:
    ReaderFixture();
    void SetUp() override;
    void TearDown() override;

    VirtualReader& Reader() { return *FReader; }
    // Places a tag with this identity (R[3..6] of cmdReadTagId) and default records.
    VirtualTag PlaceTag(std::array<uint8_t, 4> tagId);
    // Commands the reader received since the last ClearTrace, in order.
    std::vector<Report> Commands() const { return FReader->Commands(); }
    // Command codes (C[1]) received, in order.
    std::vector<uint8_t> CommandCodes() const;
    // Takes the virtual reader away, as if unplugged; the library's open connection sees its peer go.
    void StopReader() { FReader.reset(); }
    // Starts another virtual reader in place of the running one and points the library at it; no tag on it.
    void RestartReader(const VirtualReaderOptions& options = {});
    // What KX720_VIRTUAL_READER holds.
    const std::string& Address() const { return FAddress; }

private:
    void StartReader(const VirtualReaderOptions& options);

    bool FOverTcp;
    std::string FDirectory;  // the Unix socket's
    std::string FAddress;
    std::unique_ptr<VirtualReader> FReader;
};

// C[first .. first+count-1] of a command as a vector, for comparisons.
std::vector<uint8_t> Bytes(const Report& report, int first, int count);

}  // namespace kx720
