#pragma once
#include <string>
#include <utility>

#include "admin/IniFileUnit.h"
#include "admin/OptionTableUnit.h"

// What an options object saved in Option.ini does with its file; TDerived brings its keys (a static
// Table()) and the members they name. A TDerived that does more on loading defines its own
// Load(const TIniFile&), calling this one first, and brings the others in with `using TOptionsObject::Load;`.
template <class TDerived>
class TOptionsObject {
public:
    // Missing/unreadable file or key -> defaults.
    void Load() { Self().Load(TIniFile(IniFileName)); }
    // The same from a file already read; its Warnings() then tell which values fell back to defaults.
    void Load(const TIniFile& ini) { TDerived::Table().Load(Self(), ini); }
    // Writes every key atomically; throws std::runtime_error naming the file on failure.
    void Save()
    {
        TIniFile ini(IniFileName);
        TDerived::Table().Save(Self(), ini);
        ini.UpdateFile();
    }

    std::string IniFileName;

protected:
    // Touches no file. TDerived's constructor then calls SetDefaults(): its members exist only from then on.
    explicit TOptionsObject(std::string iniFileName)
        : IniFileName(std::move(iniFileName))
    {
    }
    // Every key takes its table default.
    void SetDefaults() { TDerived::Table().SetDefaults(Self()); }

private:
    TDerived& Self() { return static_cast<TDerived&>(*this); }
};
