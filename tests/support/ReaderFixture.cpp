/*
 * Gives each test a VirtualReader and publishes its address in an environment variable. SetUp
 * makes a directory only for the Unix socket and starts the reader through StartReader, which
 * RestartReader also uses, so the address and the variable change together. TearDown undoes this
 * in reverse, removing the directory after the reader whose socket lies in it.
 */
#include "tests/support/ReaderFixture.h"

#include <cstdlib>
#include <filesystem>
#include <random>

#include "reader/include/kx720reader.h"

namespace kx720 {

namespace {

constexpr const char* AddressVariable = "KX720_VIRTUAL_READER";
constexpr const char* AnyLoopbackPort = "tcp:127.0.0.1:0";

// A new, empty private directory under the system's temporary directory.
std::string MakeTempDirectory()
{
    std::random_device random;
    for (;;) {
        const std::filesystem::path candidate =
            std::filesystem::temp_directory_path() / ("kx720-reader-" + std::to_string(random()));
        // create_directory returns false when the name already exists, and the loop then draws
        // another number.
        if (std::filesystem::create_directory(candidate))
            return candidate.string();
    }
}

}  // namespace

void SetEnvironment(const char* name, const char* value)
{
#ifdef _WIN32
    ::_putenv_s(name, value ? value : "");  // an empty value removes the variable
#else
    if (value)
        ::setenv(name, value, 1);
    else
        ::unsetenv(name);
#endif
}

#ifdef _WIN32
ReaderFixture::ReaderFixture()
    : FOverTcp(true)
{
}
#else
ReaderFixture::ReaderFixture()
{
    // Unset, or set to anything but "tcp", the variable leaves the Unix socket in use.
    const char* transport = std::getenv("KX720_TEST_READER_TRANSPORT");
    FOverTcp = transport && std::string(transport) == "tcp";
}
#endif

void ReaderFixture::SetUp()
{
    if (!FOverTcp)
        FDirectory = MakeTempDirectory();
    StartReader({});
}

void ReaderFixture::TearDown()
{
    CloseReader();
    FReader.reset();
    SetEnvironment(AddressVariable, nullptr);
    if (!FDirectory.empty())
        std::filesystem::remove_all(FDirectory);
}

void ReaderFixture::StartReader(const VirtualReaderOptions& options)
{
    // A TCP reader takes a fresh port each time: a port just closed may not be free again at once everywhere.
    FReader = std::make_unique<VirtualReader>(FOverTcp ? AnyLoopbackPort : FDirectory + "/reader.sock", options);
    // Read back from the reader, because the TCP address given to it has port 0, which no client
    // can connect to.
    FAddress = FReader->Address();
    SetEnvironment(AddressVariable, FAddress.c_str());
}

VirtualTag ReaderFixture::PlaceTag(std::array<uint8_t, 4> tagId)
{
    VirtualTag tag;
    tag.tagId = tagId;
    FReader->PlaceTag(tag);
    return tag;
}

std::vector<uint8_t> ReaderFixture::CommandCodes() const
{
    std::vector<uint8_t> codes;
    for (const Report& command : FReader->Commands())
        codes.push_back(command[1]);
    return codes;
}

void ReaderFixture::RestartReader(const VirtualReaderOptions& options)
{
    // The old reader goes first: on a Unix socket the new one uses the same path, and a plain
    // assignment would destroy the old one only after the new one had started.
    FReader.reset();
    StartReader(options);
}

// Both ends must lie within the report, as nothing is checked: first 3 and count 4 give elements 3
// to 6.
std::vector<uint8_t> Bytes(const Report& report, int first, int count)
{
    return {report.begin() + first, report.begin() + first + count};
}

}  // namespace kx720
