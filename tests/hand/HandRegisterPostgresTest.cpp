// The hand register on a PostgreSQL server, as several front desks share one. One server, started in a
// temporary directory, serves every case of this program.

#include <soci/soci.h>

#include <memory>

#include "tests/hand/HandRegisterTestSupport.h"
#include "tests/support/PostgresEnvironment.h"

namespace handregistertest {
namespace {

// Bound during static initialisation, so the environment is registered before the tests run. The
// lambdas below call Server() only when a case runs, by which time the environment has been set
// up.
testsupport::TPostgresEnvironment& SharedServer = testsupport::AddPostgresEnvironment("the register");

INSTANTIATE_TEST_SUITE_P(Postgres, HandRegisterTest,
                         ::testing::Values(TRegisterEngine{
                             "PostgreSQL", [] { return SharedServer.Server().NewDatabase(); },
                             [](const std::string& connection) {
                                 // Read-only is a default of the sessions opened with this string.
                                 // Other connections to the same database can still write, so a
                                 // test can fill the register first.
                                 return connection + " options='-c default_transaction_read_only=on'";
                             },
                             [](const std::string& connection, const std::string& handNo) {
                                 // The function refuses one tag number and lets other rows through
                                 // with return new. The number is pasted into the text because a
                                 // function body is a string constant and takes no bound
                                 // parameters.
                                 soci::session session(connection);
                                 session << "create function RefuseHand() returns trigger language plpgsql as $$"
                                            " begin if new.HandNo='" +
                                                handNo +
                                                "' then raise exception 'this tag is refused'; end if;"
                                                " return new; end $$";
                                 // The trigger needs T_HandRegister to exist, so the register must
                                 // have created its table before this is called.
                                 session << "create trigger TR_Refuse before insert on T_HandRegister for each row"
                                            " execute function RefuseHand()";
                             }}),
                         EngineName);

}  // namespace
}  // namespace handregistertest
