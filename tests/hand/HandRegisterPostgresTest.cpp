// The hand register on a PostgreSQL server, as several front desks share one. One server, started in a
// temporary directory, serves every case of this program.

#include <memory>

#include "tests/hand/HandRegisterTestSupport.h"
#include "tests/support/PostgresServer.h"

namespace handregistertest {
namespace {

using testsupport::TPostgresServer;

std::unique_ptr<TPostgresServer> Server;

class TPostgresEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        const std::string binDir = TPostgresServer::FindBinDir();
        if (binDir.empty())
            GTEST_SKIP() << "PostgreSQL is not installed (no /usr/lib/postgresql/*/bin/postgres): the register"
                            " is not tested on PostgreSQL. Install the Debian package postgresql.";
        try {
            Server = std::make_unique<TPostgresServer>(binDir);
        } catch (const std::exception& error) {
            FAIL() << error.what();  // a fatal failure here skips every case
        }
    }
    void TearDown() override { Server.reset(); }
};

const auto* const Environment = ::testing::AddGlobalTestEnvironment(new TPostgresEnvironment);

INSTANTIATE_TEST_SUITE_P(Postgres, HandRegisterTest,
                         ::testing::Values(TRegisterEngine{"PostgreSQL", [] { return Server->NewDatabase(); },
                                                           [](const std::string& connection) {
                                                               return connection +
                                                                      " options='-c default_transaction_read_only=on'";
                                                           }}),
                         EngineName);

}  // namespace
}  // namespace handregistertest
