// An in-process virtual reader with one tag on it, and the library pointed at it, for one benchmark.
#pragma once
#include <memory>
#include <string>

#include "tools/virtual-reader/VirtualReader.h"

namespace kx720 {

class BenchReader {
public:
  explicit BenchReader(const VirtualTag& tag);
  ~BenchReader();
  BenchReader(const BenchReader&) = delete;
  BenchReader& operator=(const BenchReader&) = delete;

  const std::string& SocketPath() const { return socketPath_; }
  VirtualReader& Reader() { return *reader_; }

private:
  std::string directory_;
  std::string socketPath_;
  std::unique_ptr<VirtualReader> reader_;
};

}  // namespace kx720
