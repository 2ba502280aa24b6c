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

    const std::string& SocketPath() const { return FSocketPath; }
    VirtualReader& Reader() { return *FReader; }

private:
    std::string FDirectory;
    std::string FSocketPath;
    std::unique_ptr<VirtualReader> FReader;
};

}  // namespace kx720
