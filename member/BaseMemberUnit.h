#pragma once
#include <cstdint>
#include <string>

#include "interface/KindDeviceUnit.h"

// Channel of the hotel's own member card, also used when a request names none.
constexpr int32_t HotelMemberChannel = -1;
// Channel of the alliance card.
constexpr int32_t AllianceMemberChannel = 11;

// A member-card encoder. Implementations must accept calls from any thread and serialise their
// hardware access themselves. No caller acts on the results of OpenPort and ClosePort.
class TBaseMember : public TPortDevice {
public:
    // True when the card was written.
    virtual bool WriteMemberCard(const std::string& cardNo, const std::string& text2, const std::string& text3,
                                 const std::string& text4, int32_t channel) = 0;
    // The out texts arrive empty; callers use them only when this returns true.
    virtual bool ReadMemberCard(bool flag, std::string& cardNo, std::string& password, std::string& expireDate,
                                std::string& guestName, std::string& score, int32_t channel) = 0;
};

// The installed member-card device, or null (this program installs none); test it before every use.
extern TBaseMember* Member;
