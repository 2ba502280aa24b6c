// Starts an in-process virtual reader on a temporary socket and points the reader library at it.
#pragma once
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tools/virtual-reader/VirtualReader.h"

namespace kx720 {

class ReaderFixture : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;

  VirtualReader& Reader() { return *reader_; }
  // Places a tag with this identity (R[3..6] of cmdReadTagId) and default records.
  VirtualTag PlaceTag(std::array<uint8_t, 4> tagId);
  // Commands the reader received since the last ClearTrace, in order.
  std::vector<Report> Commands() const { return reader_->Commands(); }
  // Command codes (C[1]) received, in order.
  std::vector<uint8_t> CommandCodes() const;
  // Takes the virtual reader away, as if unplugged; the library's open connection sees its peer go.
  void StopReader() { reader_.reset(); }
  // Starts a virtual reader on the same socket, stopping the one running; no tag on it.
  void RestartReader(const VirtualReaderOptions& options = {});
  const std::string& SocketPath() const { return socketPath_; }

private:
  std::string directory_;
  std::string socketPath_;
  std::unique_ptr<VirtualReader> reader_;
};

// C[first .. first+count-1] of a command as a vector, for comparisons.
std::vector<uint8_t> Bytes(const Report& report, int first, int count);

}  // namespace kx720
