#pragma once
// A fixed local time zone for the duration of a test (POSIX form, needs no time-zone database).

#include <ctime>

#include "tests/support/Environment.h"

namespace testsupport {

class TTimeZone {
public:
    explicit TTimeZone(const char* zone)
        : FVariable("TZ", zone)
    {
        ::tzset();
    }

private:
    // Destroyed after FVariable has put TZ back, so the C library takes up the restored zone.
    struct TTzsetOnExit {
        ~TTzsetOnExit() { ::tzset(); }
    } FTzsetOnExit;
    TScopedVariable FVariable;
};

}  // namespace testsupport
