#pragma once
#include <memory>

#include "interface/KindDeviceUnit.h"
#include "police/GuestInfoUnit.h"

// A guest-registration device.
class TBasePolice : public TKindDevice {
public:
    // The current guest, or null when there is none; callable from any thread. The record is shared
    // read-only, so it stays valid and unchanged while a caller builds its text.
    virtual std::shared_ptr<const TGuestInfo> GetGuest() = 0;
};

// The installed police device, or null (this program installs none); test it before every use.
extern TBasePolice* Police;
