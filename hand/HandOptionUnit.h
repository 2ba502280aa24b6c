#pragma once
#include <cstdint>
#include <string>

#include "admin/OptionsObjectUnit.h"

// The [HandOption] settings of Option.ini.
class TOption : public TOptionsObject<TOption> {
public:
    // Every key with its default; touches no file.
    explicit TOption(std::string iniFileName);
    // The keys, their members and their defaults, in the order of the file.
    static const TOptionTable<TOption>& Table();

    // The keys' values; their defaults are in Table() alone, which the constructor applies.
    std::string DoorlockType;
    std::string PortName;
    std::string HotelId;
    bool LLock;
    int64_t CurrentCardNo;  // stored as a 32-bit integer: read sign-extended, low 32 bits written
    bool AutoReadHand;
};

// Process-wide; set by the entry (and by tests).
extern TOption* Option;
