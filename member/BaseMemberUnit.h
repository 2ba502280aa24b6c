#pragma once
#include <cstdint>
#include <string>

// Channel of the hotel's own member card, also used when a request names none.
constexpr int32_t HotelMemberChannel = -1;
// Channel of the alliance card.
constexpr int32_t AllianceMemberChannel = 11;

// A member-card encoder. Implementations must accept calls from any thread and serialise their
// hardware access themselves. Operations are declared in their fixed slot order.
class TBaseMember {
public:
    virtual void ShowOptionDialog() = 0;
    // The results of OpenPort and ClosePort are the device's own; no caller acts on them.
    virtual bool OpenPort() = 0;
    virtual bool ClosePort() = 0;
    // Slot 3 belongs to the device; nothing in this program calls it.
    virtual void Reserved() {}
    virtual void Beep() = 0;
    // True when the card was written.
    virtual bool WriteMemberCard(const std::string& cardNo, const std::string& text2, const std::string& text3,
                                 const std::string& text4, int32_t channel) = 0;
    // The out texts arrive empty; callers use them only when this returns true.
    virtual bool ReadMemberCard(bool flag, std::string& cardNo, std::string& password, std::string& expireDate,
                                std::string& guestName, std::string& score, int32_t channel) = 0;
    virtual ~TBaseMember() = default;
};

// The installed member-card device, or null (this program installs none); test it before every use.
extern TBaseMember* Member;
