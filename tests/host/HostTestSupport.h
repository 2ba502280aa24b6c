#pragma once
// Fixtures shared by the host, hand and whole-process tests: private directories, a blocking
// loopback client, log file reading, and a peer that records what a handler writes.

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "host/PeerConnectionUnit.h"

namespace hosttest {

// Failure guard for every wait on the wire; never reached when the code under test works.
constexpr int WireTimeoutSeconds = 30;

// A fresh directory under the system's temporary directory, removed with everything in it.
class TTempDir {
public:
    TTempDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "kx720-host-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        FPath = pattern;
    }
    TTempDir(const TTempDir&) = delete;
    TTempDir& operator=(const TTempDir&) = delete;
    ~TTempDir()
    {
        std::error_code ignored;
        std::filesystem::permissions(FPath, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(FPath, ignored);
    }
    // With a trailing '/', as the program's data directory is given.
    std::string Dir() const { return FPath.string() + "/"; }
    std::string File(const std::string& name) const { return (FPath / name).string(); }

private:
    std::filesystem::path FPath;
};

inline std::string ReadFile(const std::string& fileName)
{
    std::ifstream in(fileName, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void WriteFile(const std::string& fileName, const std::string& content)
{
    std::ofstream(fileName, std::ios::binary | std::ios::trunc) << content;
}

// The entries of a log file without their time stamps; an entry that spans several lines keeps
// its CR LF line breaks. Missing file: no entries.
inline std::vector<std::string> ReadLogEntries(const std::string& fileName)
{
    static const std::regex stamp(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d )");
    std::vector<std::string> entries;
    const std::string text = ReadFile(fileName);
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find("\r\n", at);
        if (end == std::string::npos)
            throw std::runtime_error("log line without CR LF: " + text.substr(at));
        const std::string line = text.substr(at, end - at);
        std::smatch match;
        if (std::regex_search(line, match, stamp))
            entries.push_back(line.substr(match.length()));
        else if (!entries.empty())
            entries.back() += "\r\n" + line;
        else
            throw std::runtime_error("log starts without a time stamp: " + line);
        at = end + 2;
    }
    return entries;
}

// The one day log file the program wrote in dir, or "" when there is none.
inline std::string OnlyLogFile(const std::string& dir)
{
    std::string found;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (entry.path().extension() != ".LOG")
            continue;
        if (!found.empty())
            throw std::runtime_error("more than one log file in " + dir);
        found = entry.path().string();
    }
    return found;
}

// A blocking client on 127.0.0.1; reads give up after WireTimeoutSeconds with an exception.
class TWireClient {
public:
    explicit TWireClient(uint16_t port)
    {
        FSocket = ::socket(AF_INET, SOCK_STREAM, 0);
        if (FSocket < 0)
            throw std::system_error(errno, std::generic_category(), "socket");
        const timeval timeout{WireTimeoutSeconds, 0};
        ::setsockopt(FSocket, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        const int noDelay = 1;   // each Send leaves as its own segment
        ::setsockopt(FSocket, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(FSocket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            const int error = errno;
            ::close(FSocket);
            throw std::system_error(error, std::generic_category(), "connect");
        }
    }
    TWireClient(const TWireClient&) = delete;
    TWireClient& operator=(const TWireClient&) = delete;
    ~TWireClient() { Close(); }

    void Send(std::string_view bytes)
    {
        while (!bytes.empty()) {
            const ssize_t sent = ::send(FSocket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (sent < 0)
                throw std::system_error(errno, std::generic_category(), "send");
            bytes.remove_prefix(static_cast<std::size_t>(sent));
        }
    }

    // Everything up to the server's close; a reset after data counts as the close.
    std::string ReadToEnd()
    {
        std::string received;
        char chunk[4096];
        for (;;) {
            const ssize_t length = ::recv(FSocket, chunk, sizeof chunk, 0);
            if (length > 0) {
                received.append(chunk, static_cast<std::size_t>(length));
                continue;
            }
            if (length == 0 || errno == ECONNRESET)
                return received;
            throw std::system_error(errno, std::generic_category(), "recv (server did not close)");
        }
    }

    // Exactly count bytes; throws when the server closes or stays silent first.
    std::string ReadExactly(std::size_t count)
    {
        std::string received(count, '\0');
        std::size_t at = 0;
        while (at < count) {
            const ssize_t length = ::recv(FSocket, received.data() + at, count - at, 0);
            if (length <= 0)
                throw std::runtime_error("connection ended after " + std::to_string(at) + " bytes");
            at += static_cast<std::size_t>(length);
        }
        return received;
    }

    // Closes with a reset instead of an orderly close, as a peer that crashed or timed out does.
    void Abort()
    {
        const linger reset{1, 0};
        ::setsockopt(FSocket, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        Close();
    }

    void Close()
    {
        if (FSocket >= 0)
            ::close(FSocket);
        FSocket = -1;
    }

private:
    int FSocket = -1;
};

// Sends one request and returns everything the server answered before closing.
inline std::string Exchange(uint16_t port, std::string_view bytes)
{
    TWireClient client(port);
    client.Send(bytes);
    return client.ReadToEnd();
}

// A port nobody listened on a moment ago (bound to port 0 and released).
inline uint16_t FreePort()
{
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    ::bind(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(probe);
    return ntohs(address.sin_port);
}

// A plain listener that occupies a port for as long as it lives.
class TPortBlocker {
public:
    TPortBlocker()
    {
        FSocket = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        if (::bind(FSocket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0
            || ::listen(FSocket, 1) != 0)
            throw std::system_error(errno, std::generic_category(), "listen");
        socklen_t length = sizeof address;
        ::getsockname(FSocket, reinterpret_cast<sockaddr*>(&address), &length);
        FPort = ntohs(address.sin_port);
    }
    TPortBlocker(const TPortBlocker&) = delete;
    TPortBlocker& operator=(const TPortBlocker&) = delete;
    ~TPortBlocker() { ::close(FSocket); }
    uint16_t Port() const { return FPort; }

private:
    int FSocket = -1;
    uint16_t FPort = 0;
};

// Whether a fresh listener could take the port now (with SO_REUSEADDR, as the server binds).
inline bool PortIsFree(uint16_t port)
{
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    const int reuse = 1;
    ::setsockopt(probe, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    const bool free = ::bind(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0
                      && ::listen(probe, 1) == 0;
    ::close(probe);
    return free;
}

// A connection that records every write, or fails every write like a vanished peer.
class TRecordingPeer : public TPeerConnection {
public:
    explicit TRecordingPeer(bool failWrites = false) : FFailWrites(failWrites) {}
    void WriteBytes(std::string_view bytes) override
    {
        if (FFailWrites)
            throw std::system_error(std::make_error_code(std::errc::broken_pipe), "Socket Error");
        std::lock_guard guard(FLock);
        Writes.emplace_back(bytes);
    }
    std::vector<std::string> Writes;

private:
    bool FFailWrites;
    std::mutex FLock;
};

} // namespace hosttest
