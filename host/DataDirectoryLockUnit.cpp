#include "host/DataDirectoryLockUnit.h"

#include "common/TranslationUnit.h"
#include "common/VisibleMessageUnit.h"

std::string TDataDirectoryLock::NoteFor(const std::string& dataDir)
{
    return dataDir + "kx720hand.lock";
}

std::runtime_error TDataDirectoryLock::HeldBy(const std::string& pid)
{
    return std::runtime_error(Format(Tr("another kx720hand (pid %1) serves this data directory"), pid));
}

std::runtime_error TDataDirectoryLock::NotTaken(const std::string& dataDir, const std::string& reason)
{
    return std::runtime_error(Format(Tr("cannot take the lock of the data directory %1: %2"), dataDir, reason));
}

std::unique_ptr<TDataDirectoryLock> LockDataDirectory(const std::string& dataDir, std::ostream& err)
{
    try {
        return std::make_unique<TDataDirectoryLock>(dataDir);
    } catch (const std::runtime_error& error) {
        PrintLine(err, std::string("kx720hand: ") + error.what());
        return nullptr;
    }
}
