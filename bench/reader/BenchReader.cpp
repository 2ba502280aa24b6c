#include "bench/reader/BenchReader.h"

#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

#include "reader/include/kx720reader.h"

namespace kx720 {

BenchReader::BenchReader(const VirtualTag& tag) {
  char pattern[] = "/tmp/kx720-bench-XXXXXX";
  if (!::mkdtemp(pattern)) throw std::runtime_error("no temporary directory");
  directory_ = pattern;
  socketPath_ = directory_ + "/reader.sock";
  reader_ = std::make_unique<VirtualReader>(socketPath_);
  reader_->PlaceTag(tag);
  ::setenv("KX720_VIRTUAL_READER", socketPath_.c_str(), 1);
}

BenchReader::~BenchReader() {
  CloseReader();
  ::unsetenv("KX720_VIRTUAL_READER");
  reader_.reset();
  ::rmdir(directory_.c_str());
}

}  // namespace kx720
