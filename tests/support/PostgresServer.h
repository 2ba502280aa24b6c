#pragma once
// A PostgreSQL server of the test's own: a fresh cluster in a temporary directory, listening on a free
// loopback port. The server refuses to run as root, so under root it runs as the user "nobody". It gets
// SIGINT (fast shutdown) when the test program ends, also when the program dies.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

namespace testsupport {

class TPostgresServer {
public:
    // The directory holding initdb and postgres; "" when the PostgreSQL server is not installed.
    static std::string FindBinDir();

    // Creates the cluster and starts the server; throws std::runtime_error naming what failed.
    // durable=false turns fsync off, which tests need for speed and benchmarks must not have.
    explicit TPostgresServer(const std::string& binDir, bool durable = false);
    ~TPostgresServer();
    TPostgresServer(const TPostgresServer&) = delete;
    TPostgresServer& operator=(const TPostgresServer&) = delete;

    // Fast shutdown; waits until the server has gone.
    void Stop();
    // Starts the stopped server again on the same port; returns once it accepts sessions.
    void Start();

    // A record-store connection text for a fresh, empty database of its own.
    std::string NewDatabase();
    // The connection text for the database of that name.
    std::string Connection(const std::string& database) const;

private:
    // Runs program of binDir as the server's user, with its output in the file logName of the directory.
    std::unique_ptr<TChildProcess> Spawn(const std::string& program, const std::vector<std::string>& arguments,
                                         const std::string& logName) const;

    std::string FBinDir;
    bool FDurable;
    TTempDir FDir;
    uint16_t FPort = 0;
    int FDatabases = 0;
    std::unique_ptr<TChildProcess> FServer;
};

}  // namespace testsupport
