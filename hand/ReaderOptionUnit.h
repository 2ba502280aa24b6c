#pragma once
#include <string>

class TIniFile;
template <class TObject>
class TOptionTable;

// The [Reader] settings of Option.ini: which reader this instance serves. Read at start and never written.
class TReaderOption {
public:
    // Every key with its default.
    TReaderOption();
    // The keys, their members, their defaults and the checks of their values, in the order of the file.
    static const TOptionTable<TReaderOption>& Table();
    // Missing keys take their defaults; values that cannot be used join ini's Warnings().
    void Load(const TIniFile& ini);

    // The reader's name (usb:PORT, serial:TEXT, hidraw:NODE or a virtual reader's address); "": the first
    // reader found.
    std::string Device;
};

// Process-wide; set by the entry (and by tests). nullptr: the first reader.
extern TReaderOption* ReaderOption;

// The reader this process serves: ReaderOption's Device, "" without one.
std::string ServedReaderName();
