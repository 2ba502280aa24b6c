// The hand register on a PostgreSQL server, as several front desks share one. One server, started in a
// temporary directory, serves every case of this program.

#include <memory>

#include "tests/hand/HandRegisterTestSupport.h"
#include "tests/hand/HandRepeatWireTest.h"
#include "tests/support/PostgresEnvironment.h"

namespace handregistertest {
namespace {

testsupport::TPostgresEnvironment& SharedServer = testsupport::AddPostgresEnvironment("the register");

INSTANTIATE_TEST_SUITE_P(Postgres, HandRegisterTest,
                         ::testing::Values(TRegisterEngine{
                             "PostgreSQL", [] { return SharedServer.Server().NewDatabase(); },
                             [](const std::string& connection) {
                                 return connection + " options='-c default_transaction_read_only=on'";
                             }}),
                         EngineName);

using handrepeattest::HandRepeatWireTest;
INSTANTIATE_TEST_SUITE_P(Postgres, HandRepeatWireTest,
                         ::testing::Values(handrepeattest::TRepeatEngine{
                             "PostgreSQL", [] { return SharedServer.Server().NewDatabase(); }}),
                         handrepeattest::EngineName);

}  // namespace
}  // namespace handregistertest
