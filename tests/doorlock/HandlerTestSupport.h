#pragma once
// Fixtures shared by the door-lock, member and police tests: per-test data directory with its options,
// log file and record store; a peer that records what a handler writes; a TCP client for the wire.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "admin/LogFileUnit.h"
#include "admin/SysOptionUnit.h"
#include "doorlock/DoorlockRecordManagerUnit.h"
#include "host/GlobalsUnit.h"
#include "host/MessageDispatchUnit.h"
#include "host/PeerConnectionUnit.h"
#include "host/RequestServerUnit.h"

namespace handlertest {

// A fresh directory under the system's temporary directory, removed with everything in it.
class TTempDir {
public:
    TTempDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "kx720-doorlock-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        FPath = pattern;
    }
    TTempDir(const TTempDir&) = delete;
    TTempDir& operator=(const TTempDir&) = delete;
    ~TTempDir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(FPath, ignored);
    }
    std::string Path() const { return FPath.string() + "/"; }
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

// The entries of a log file, time stamps removed; an entry's continuation lines are joined by CR LF.
inline std::vector<std::string> LogEntries(const std::string& fileName)
{
    static const std::regex stamped(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d (.*)$)");
    std::vector<std::string> entries;
    std::string content = ReadFile(fileName);
    size_t start = 0;
    while (start < content.size()) {
        size_t end = content.find("\r\n", start);
        if (end == std::string::npos)
            end = content.size();
        const std::string line = content.substr(start, end - start);
        std::smatch match;
        if (std::regex_match(line, match, stamped))
            entries.push_back(match[1]);
        else if (!entries.empty())
            entries.back() += "\r\n" + line;
        start = end + 2;
    }
    return entries;
}

// Options, log file and an open record store in a private directory, installed as the process-wide
// singletons for the test's lifetime.
class TServices {
public:
    TServices()
        : SysOptions(Dir.File("Option.ini")), Log(Dir.File("test.LOG"), SysOptions),
          RecordStore(TDoorlockRecordManager::ConnectionFor("", Dir.Path()))
    {
        SysOption = &SysOptions;
        LogFile = &Log;
        RecordStore.Open();
        DoorlockRecordManager = &RecordStore;
    }
    ~TServices()
    {
        DoorlockRecordManager = nullptr;
        LogFile = nullptr;
        SysOption = nullptr;
    }
    std::vector<std::string> Entries() const { return LogEntries(Dir.File("test.LOG")); }

    TTempDir Dir;
    TSysOption SysOptions;
    TLogFile Log;
    TDoorlockRecordManager RecordStore;
};

// Records every write; set Gone to make writes fail as when the PMS has closed its end.
class TFakePeer : public TPeerConnection {
public:
    void WriteBytes(std::string_view bytes) override
    {
        if (Gone)
            throw std::system_error(std::make_error_code(std::errc::broken_pipe), "Socket Error");
        Writes.emplace_back(bytes);
    }
    bool Gone = false;
    std::vector<std::string> Writes;
};

// A PMS on 127.0.0.1; reads fail after 10 s so that a missing answer fails the test instead of hanging it.
class TWireClient {
public:
    explicit TWireClient(uint16_t port) : FSocket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        timeval guard{10, 0};
        ::setsockopt(FSocket, SOL_SOCKET, SO_RCVTIMEO, &guard, sizeof guard);
        if (::connect(FSocket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
            throw std::system_error(errno, std::generic_category(), "connect");
    }
    TWireClient(const TWireClient&) = delete;
    TWireClient& operator=(const TWireClient&) = delete;
    ~TWireClient() { ::close(FSocket); }

    void Send(const std::string& request)
    {
        const std::string bytes = request + '\0';
        for (size_t sent = 0; sent < bytes.size();) {
            const ssize_t written = ::send(FSocket, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (written <= 0)
                throw std::system_error(errno, std::generic_category(), "send");
            sent += static_cast<size_t>(written);
        }
    }
    // The next response without its zero byte; nothing when the server closed the connection first.
    std::optional<std::string> Receive()
    {
        size_t zero;
        while ((zero = FPending.find('\0')) == std::string::npos) {
            char buffer[4096];
            const ssize_t received = ::recv(FSocket, buffer, sizeof buffer, 0);
            if (received <= 0)
                return std::nullopt;
            FPending.append(buffer, static_cast<size_t>(received));
        }
        std::string response = FPending.substr(0, zero);
        FPending.erase(0, zero + 1);
        return response;
    }

private:
    const int FSocket;
    std::string FPending;
};

// The real request server on a free port, serving one interface kind through the real dispatch.
class TServedKind {
public:
    explicit TServedKind(int32_t kind) : FServer(HandleRequestOfCurrentKind, [](const std::string&) {})
    {
        InterfaceKind = kind;
        FServer.Activate(0);
    }
    ~TServedKind()
    {
        FServer.Deactivate();
        InterfaceKind = 0;
    }
    uint16_t Port() const { return FServer.LocalPort(); }

private:
    TRequestServer FServer;
};

} // namespace handlertest
