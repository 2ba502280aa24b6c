// The retried requests with the register in Client.db.
#include "tests/hand/HandRepeatWireTest.h"

namespace handrepeattest {
namespace {

INSTANTIATE_TEST_SUITE_P(Sqlite, HandRepeatWireTest,
                         ::testing::Values(TRepeatEngine{"SQLite", [] { return std::string(); }}), EngineName);

}  // namespace
}  // namespace handrepeattest
