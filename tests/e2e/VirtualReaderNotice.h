#pragma once
// What kx720hand says wherever it runs on a virtual reader: a start-up warning, a day-log entry, a --check note.

#include <string>

namespace e2etest {

inline std::string VirtualReaderNotice(const std::string& address)
{
    return "KX720_VIRTUAL_READER is set: the reader is the virtual reader at " + address +
           ", no reader hardware is used";
}

}  // namespace e2etest
