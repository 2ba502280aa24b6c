/*
 * Gives each test a virtual reader on a socket in its own temporary directory and names that
 * socket in the environment for the library. Teardown closes the library's connection before the
 * reader goes away.
 */
#include "tests/reader/ReaderFixture.h"

#include <unistd.h>

#include <cstdlib>

#include "reader/include/kx720reader.h"

namespace kx720 {

void ReaderFixture::SetUp() {
  char pattern[] = "/tmp/kx720-reader-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  directory_ = pattern;
  socketPath_ = directory_ + "/reader.sock";
  reader_ = std::make_unique<VirtualReader>(socketPath_);
  ::setenv("KX720_VIRTUAL_READER", socketPath_.c_str(), 1);
}

void ReaderFixture::TearDown() {
  CloseReader();
  reader_.reset();
  ::unsetenv("KX720_VIRTUAL_READER");
  ::rmdir(directory_.c_str());
}

VirtualTag ReaderFixture::PlaceTag(std::array<uint8_t, 4> tagId) {
  VirtualTag tag;
  tag.tagId = tagId;
  reader_->PlaceTag(tag);
  return tag;
}

std::vector<uint8_t> ReaderFixture::CommandCodes() const {
  std::vector<uint8_t> codes;
  for (const Report& command : reader_->Commands()) codes.push_back(command[1]);
  return codes;
}

void ReaderFixture::RestartReader(const VirtualReaderOptions& options) {
  // The old reader must be gone first: assigning directly would construct the new one while the
  // old still held the same socket path.
  reader_.reset();
  reader_ = std::make_unique<VirtualReader>(socketPath_, options);
}

std::vector<uint8_t> Bytes(const Report& report, int first, int count) {
  return {report.begin() + first, report.begin() + first + count};
}

}  // namespace kx720
