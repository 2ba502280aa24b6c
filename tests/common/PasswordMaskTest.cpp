#include "common/PasswordMaskUnit.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/CaseName.h"

namespace {

struct TMaskCase {
    std::string Description;
    std::string Connection;
    std::string Masked;  // the connection text shown
};

class PasswordMaskTest : public testing::TestWithParam<TMaskCase> {};

// Whatever form the client library takes a password in, the text shown has "***" in its place and keeps
// every other part, so an installer can still see what is configured.
TEST_P(PasswordMaskTest, ConnectionTextShowsNoPassword)
{
    EXPECT_EQ(WithoutPasswords(GetParam().Connection, GetParam().Connection), GetParam().Masked);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PasswordMaskTest,
    testing::Values(
        TMaskCase{"plain key", "host=db password=S3cret dbname=x", "host=db password=*** dbname=x"},
        TMaskCase{"behind the backend name", "postgresql://host=db password=S3cret",
                  "postgresql://host=db password=***"},
        TMaskCase{"blanks around equals", "host=db password = S3cret", "host=db password = ***"},
        TMaskCase{"tabs around equals", "host=db password\t=\tS3cret dbname=x", "host=db password\t=\t*** dbname=x"},
        TMaskCase{"line break before equals", "password\n=S3cret", "password\n=***"},
        TMaskCase{"key in capitals", "PassWord=S3cret", "PassWord=***"},
        TMaskCase{"quoted with blanks", "password='S3c ret' user=u", "password='***' user=u"},
        TMaskCase{"quoted with an escaped quote", "password='S3c\\'ret' user=u", "password='***' user=u"},
        TMaskCase{"quoted with an escaped backslash", "password='S3c\\\\' user=u", "password='***' user=u"},
        TMaskCase{"unquoted with an escaped blank", "password=S3c\\ ret user=u", "password=*** user=u"},
        TMaskCase{"empty value at the end stays empty", "user=u password=", "user=u password="},
        // The client skips blanks after '=', so the next word is the password.
        TMaskCase{"blank after equals", "password= user=u", "password= ***"},
        TMaskCase{"empty quotes stay", "password='' user=u", "password='' user=u"},
        TMaskCase{"URI user and password", "postgresql://desk:S3cret@db/hotel", "postgresql://desk:***@db/hotel"},
        TMaskCase{"URI password with a question mark", "postgresql://desk:S3c?ret@db/hotel",
                  "postgresql://desk:***@db/hotel"},
        TMaskCase{"URI password with a colon", "postgresql://desk:S3c:ret@db", "postgresql://desk:***@db"},
        TMaskCase{"URI inside the backend form", "postgresql://postgres://desk:S3cret@db:5432/hotel",
                  "postgresql://postgres://desk:***@db:5432/hotel"},
        TMaskCase{"URI query", "postgresql://db/hotel?user=desk&password=S3cret&sslmode=require",
                  "postgresql://db/hotel?user=desk&password=***&sslmode=require"},
        TMaskCase{"URI query first", "postgresql://db/hotel?password=S3c%27ret", "postgresql://db/hotel?password=***"},
        TMaskCase{"user without password", "postgresql://desk@db/hotel", "postgresql://desk@db/hotel"},
        TMaskCase{"host port is no password", "postgresql://db:5432/hotel", "postgresql://db:5432/hotel"},
        TMaskCase{"passfile is no password", "passfile=/etc/pgpass host=db", "passfile=/etc/pgpass host=db"},
        TMaskCase{"no password at all", "sqlite3://db=\"/var/lib/x/Client.db\" timeout=3",
                  "sqlite3://db=\"/var/lib/x/Client.db\" timeout=3"}),
    testsupport::NamedBy([](const TMaskCase& c) { return c.Description; }));

// A message about the connection (a client library's error) shows no password, neither as written in the
// connection text nor as the client read it.
TEST(PasswordMask, MessageShowsNeitherWrittenNorReadForm)
{
    EXPECT_EQ(WithoutPasswords("auth failed for 'S3c'ret' (S3c\\'ret)", "password='S3c\\'ret'"),
              "auth failed for '***' (***)");
    EXPECT_EQ(WithoutPasswords("bad password p@ss in p%40ss", "postgresql://u:p%40ss@db"), "bad password *** in ***");
}

}  // namespace
