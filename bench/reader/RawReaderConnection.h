// A bare connection to a virtual reader: reports go straight over the socket, with no library around them.
#pragma once
#include <string>

#include "tools/virtual-reader/CardModel.h"

namespace kx720 {

class RawReaderConnection {
public:
    // Connects; throws std::system_error when nothing answers at socketPath.
    explicit RawReaderConnection(const std::string& socketPath);
    ~RawReaderConnection();
    RawReaderConnection(const RawReaderConnection&) = delete;
    RawReaderConnection& operator=(const RawReaderConnection&) = delete;

    // Sends command and waits for its reply (no time limit).
    Report Exchange(const Report& command);

private:
    int FFd;
};

}  // namespace kx720
