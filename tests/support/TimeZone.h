#pragma once
// A fixed local time zone for the duration of a test (POSIX form, needs no time-zone database).

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace testsupport {

class TTimeZone {
public:
    explicit TTimeZone(const char* zone)
    {
        if (const char* old = std::getenv("TZ"))
            FOld = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    TTimeZone(const TTimeZone&) = delete;
    TTimeZone& operator=(const TTimeZone&) = delete;
    ~TTimeZone()
    {
        if (FOld)
            ::setenv("TZ", FOld->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

private:
    std::optional<std::string> FOld;
};

} // namespace testsupport
