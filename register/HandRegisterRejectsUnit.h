#pragma once
#include <cstdint>
#include <string>

#include "register/HandRegisterTableUnit.h"

// The file beside the journal that keeps the rows the record store refused, so that an operator can find
// them and they never block the rows after them: each row is a line "# <local time> <the store's reason>"
// followed by the row in the journal's form, so that the lines can be moved back into the journal once the
// cause is mended. The file grows to at most MaxBytes; rows beyond it are only counted by the register.
// Not thread-safe: its owner serialises the calls.
class THandRegisterRejects {
public:
    static constexpr uint64_t MaxBytes = 4ull << 20;

    explicit THandRegisterRejects(std::string fileName);

    // The file beside the journal journalFileName.
    static std::string FileFor(const std::string& journalFileName);
    const std::string& FileName() const { return FFileName; }

    // Adds the row with the reason; false when the file is full or cannot be written.
    bool Add(const THandRegisterEntry& entry, const std::string& reason);

private:
    const std::string FFileName;
};
