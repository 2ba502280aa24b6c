#pragma once
// One PostgreSQL server for a whole test program: started before its first case, stopped after its last.
// Without PostgreSQL installed every case is skipped, saying what goes untested.

#include <gtest/gtest.h>

#include <exception>
#include <memory>
#include <string>
#include <utility>

#include "tests/support/PostgresServer.h"

namespace testsupport {

class TPostgresEnvironment : public ::testing::Environment {
public:
    // untested: what the program's cases test on PostgreSQL ("the record store"), for the skip message.
    explicit TPostgresEnvironment(std::string untested)
        : FUntested(std::move(untested))
    {
    }
    void SetUp() override
    {
        const std::string binDir = TPostgresServer::FindBinDir();
        if (binDir.empty())
            GTEST_SKIP() << "PostgreSQL is not installed (no /usr/lib/postgresql/*/bin/postgres): " << FUntested
                         << " is not tested on PostgreSQL. Install the Debian package postgresql.";
        try {
            FServer = std::make_unique<TPostgresServer>(binDir);
        } catch (const std::exception& error) {
            FAIL() << error.what();  // a fatal failure here skips every case
        }
    }
    void TearDown() override { FServer.reset(); }
    // Only inside a case, which runs only when SetUp started the server.
    TPostgresServer& Server() { return *FServer; }

private:
    const std::string FUntested;
    std::unique_ptr<TPostgresServer> FServer;
};

// Registers the program's environment; once per program, at namespace scope.
inline TPostgresEnvironment& AddPostgresEnvironment(std::string untested)
{
    return *static_cast<TPostgresEnvironment*>(
        ::testing::AddGlobalTestEnvironment(new TPostgresEnvironment(std::move(untested))));
}

}  // namespace testsupport
