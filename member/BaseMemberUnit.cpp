/*
 * Defines the shared pointer to the member-card device, initially null.
 */
#include "member/BaseMemberUnit.h"

TBaseMember* Member = nullptr;
