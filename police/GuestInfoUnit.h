#pragma once
#include <string>

// The current guest as the police device holds it; every field is the device's own text.
struct TGuestInfo {
    std::string RoomNo;
    std::string EnterTime;
    std::string DeviceText3;  // the device's own; never written to the guest text
    std::string IdCardNo;
    std::string Name;
    std::string Nationality;
    std::string GenderID;     // an integer text; SalutationID is derived from it
    std::string DeviceText8;  // the device's own; never written to the guest text
    std::string CountryCode;
    std::string ProvinceCode;
    std::string Address;
    std::string Birthday;
};
