/*
 * Round-trips passwords through TPasswordHash, offers it malformed text, and reads the cost
 * parameters out of a finished hash. The cost is static state that outlives a test, so both tests
 * that hash hold a TCostScope for their whole body.
 */
#include "admin/PasswordHashUnit.h"

#include <gtest/gtest.h>

namespace {

// Restores the suite's cost when a test changes it.
class TCostScope {
public:
    explicit TCostScope(TPasswordHash::TCost cost) { TPasswordHash::SetCost(cost); }
    // Goes back to Minimum, not to the cost found on entry, so an inner scope would also end an
    // outer one's cost.
    ~TCostScope() { TPasswordHash::SetCost(TPasswordHash::TCost::Minimum); }
};

}  // namespace

TEST(PasswordHash, HashVerifiesOnlyItsOwnPassword)
{
    TCostScope cost(TPasswordHash::TCost::Minimum);
    const std::string hash = TPasswordHash::Hash("管理员 pass");
    EXPECT_TRUE(TPasswordHash::IsHashed(hash));
    EXPECT_TRUE(TPasswordHash::Verify("管理员 pass", hash));
    EXPECT_FALSE(TPasswordHash::Verify("管理员 Pass", hash));
    EXPECT_FALSE(TPasswordHash::Verify("", hash));
    EXPECT_NE(TPasswordHash::Hash("管理员 pass"), hash) << "each hash has a fresh salt";

    const std::string emptyHash = TPasswordHash::Hash("");
    EXPECT_TRUE(TPasswordHash::Verify("", emptyHash));
    EXPECT_FALSE(TPasswordHash::Verify(" ", emptyHash));
}

TEST(PasswordHash, TextsThatAreNoHashNeverVerify)
{
    // Each text is passed as both password and hash, so a fallback to plain comparison would show
    // up here.
    for (const std::string& stored : {std::string(""), std::string("888888"), std::string("$argon2id$"),
                                      std::string("$argon2id$v=19$m=8,t=1,p=1$broken"), std::string(300, '$')}) {
        SCOPED_TRACE(stored);
        EXPECT_FALSE(TPasswordHash::Verify(stored, stored));
    }
    EXPECT_FALSE(TPasswordHash::IsHashed("888888"));
    EXPECT_FALSE(TPasswordHash::IsHashed("$argon2i$v=19$m=4096,t=3,p=1$c2FsdA$aGFzaA"));
}

TEST(PasswordHash, InteractiveCostMakesProductionStrengthHashes)
{
    TCostScope cost(TPasswordHash::TCost::Interactive);
    const std::string hash = TPasswordHash::Hash("front desk");
    // Argon2 writes m in KiB, so 65536 is 64 MiB, gone over in t=2 passes.
    EXPECT_NE(hash.find("$m=65536,t=2,"), std::string::npos) << hash;
    EXPECT_TRUE(TPasswordHash::Verify("front desk", hash));
}
