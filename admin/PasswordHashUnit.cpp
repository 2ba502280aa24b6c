#include "admin/PasswordHashUnit.h"

#include <atomic>

namespace {

constexpr char HashPrefix[] = "$argon2id$";

std::atomic<TPasswordHash::TCost> CurrentCost{TPasswordHash::TCost::Interactive};

}  // namespace

bool TPasswordHash::IsHashed(const std::string& text)
{
    return text.starts_with(HashPrefix);
}

void TPasswordHash::SetCost(TCost cost)
{
    CurrentCost.store(cost);
}

TPasswordHash::TCost TPasswordHash::Cost()
{
    return CurrentCost.load();
}
