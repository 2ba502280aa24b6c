#pragma once
// Environment variables set or removed for the duration of a test, and restored afterwards.

#include <cstdlib>
#include <optional>
#include <string>

namespace testsupport {

class TScopedVariable {
public:
    // value nullptr removes the variable.
    TScopedVariable(const char* name, const char* value)
        : FName(name)
    {
        if (const char* old = std::getenv(name))
            FOld = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    TScopedVariable(const TScopedVariable&) = delete;
    TScopedVariable& operator=(const TScopedVariable&) = delete;
    ~TScopedVariable()
    {
        if (FOld)
            ::setenv(FName.c_str(), FOld->c_str(), 1);
        else
            ::unsetenv(FName.c_str());
    }

private:
    std::string FName;
    std::optional<std::string> FOld;
};

}  // namespace testsupport
