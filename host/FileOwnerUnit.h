#pragma once
#include <cstdint>
#include <optional>
#include <string>

// Who owns a file and who may change it, in names fit for a message.
struct TFileOwner {
    // The owner's and the group's names; "#ID" for an id the system has no name for.
    std::string User;
    std::string Group;
    // The permission bits as POSIX writes them (0755).
    uint32_t Mode = 0;
    // Owned neither by the running user nor by the administrator (root).
    bool OtherUser = false;
};

// The owner of path (a link is followed); nothing when path cannot be looked at.
std::optional<TFileOwner> FileOwnerOf(const std::string& path);

// The name of the user the program runs as.
std::string RunningUserName();

// "" when the running user may write path, else the system's reason.
std::string WriteRefusal(const std::string& path);
