#include "common/OwnFileUnit.h"

bool IsRegularPlace(TFilePlace place)
{
    return place != TFilePlace::SymbolicLink && place != TFilePlace::NotRegular;
}

std::error_code TFile::WriteAll(std::string_view bytes)
{
    size_t written = 0;
    return WriteAll(bytes, written);
}

TOwnFile OpenOwnFile(const std::string& fileName, TOpenFor purpose, uint32_t permissions)
{
    TOwnFile file = OpenRegularFile(fileName, purpose, permissions);
    if (file.Place != TFilePlace::Own)
        file.File.Close();
    return file;
}
