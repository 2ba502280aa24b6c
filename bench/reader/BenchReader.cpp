/*
 * Runs a virtual reader on a socket in a fresh temporary directory, names that socket in the
 * environment, and undoes this on destruction.
 */
#include "bench/reader/BenchReader.h"

#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

#include "reader/include/kx720reader.h"

namespace kx720 {

BenchReader::BenchReader(const VirtualTag& tag)
{
    char pattern[] = "/tmp/kx720-bench-XXXXXX";
    if (!::mkdtemp(pattern))
        throw std::runtime_error("no temporary directory");
    FDirectory = pattern;
    FSocketPath = FDirectory + "/reader.sock";
    FReader = std::make_unique<VirtualReader>(FSocketPath);
    FReader->PlaceTag(tag);
    ::setenv("KX720_VIRTUAL_READER", FSocketPath.c_str(), 1);
}

BenchReader::~BenchReader()
{
    // Runs while the virtual reader still exists; rmdir comes last because it removes only an
    // empty directory.
    CloseReader();
    ::unsetenv("KX720_VIRTUAL_READER");
    FReader.reset();
    ::rmdir(FDirectory.c_str());
}

}  // namespace kx720
