/*
 * Joins two views of /proc to name the listener on a port: the socket tables give the inodes of
 * its listening sockets, and the descriptor links under each process directory are matched against
 * them. The first process with a match is returned. An empty result means either that nothing
 * listens or that no readable process holds the socket.
 */
#include "host/PortHolderUnit.h"

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "host/FileOwnerUnit.h"

namespace {

namespace fs = std::filesystem;

// The inodes of the sockets in LISTEN state (0A) on port in one /proc/net table.
void AddListeningInodes(const std::string& table, uint16_t port, std::set<std::string>& inodes)
{
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // the heading
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
        const size_t colon = local.rfind(':');
        if (state != "0A" || colon == std::string::npos || inode.empty() || inode == "0")
            continue;
        // The address field is hexadecimal, address then port: "0100007F:1F90" yields 1F90, which
        // is 8080.
        if (std::stoul(local.substr(colon + 1), nullptr, 16) == port)
            inodes.insert(inode);
    }
}

std::string FirstLine(const fs::path& file)
{
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

}  // namespace

std::optional<TPortHolder> ListeningProcess(uint16_t port)
{
    std::set<std::string> inodes;
    AddListeningInodes("/proc/net/tcp", port, inodes);
    AddListeningInodes("/proc/net/tcp6", port, inodes);
    if (inodes.empty())
        return std::nullopt;
    std::error_code error;
    for (const fs::directory_entry& process : fs::directory_iterator("/proc", error)) {
        const std::string name = process.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        // A descriptor directory that cannot be opened gives an empty walk, so the search goes on
        // with the next process.
        std::error_code unreadable;
        for (const fs::directory_entry& descriptor : fs::directory_iterator(process.path() / "fd", unreadable)) {
            std::error_code gone;
            const std::string target = fs::read_symlink(descriptor.path(), gone).string();
            // The prefix test comes first, so the length cannot underflow: "socket:[12345]" has 14
            // characters, and the 5 from position 8 are "12345". A link that could not be read is
            // an empty text and fails here.
            if (target.rfind("socket:[", 0) != 0 || !inodes.count(target.substr(8, target.size() - 9)))
                continue;
            // The process's directory belongs to the user it runs as.
            const std::optional<TFileOwner> owner = FileOwnerOf(process.path().string());
            return TPortHolder{static_cast<uint32_t>(std::stoul(name)), FirstLine(process.path() / "comm"),
                               owner ? owner->User : "?"};
        }
    }
    return std::nullopt;
}
