#include "common/OwnFileUnit.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

TFilePlace FilePlaceOf(const struct stat& place)
{
    if (S_ISLNK(place.st_mode))
        return TFilePlace::SymbolicLink;
    if (!S_ISREG(place.st_mode))
        return TFilePlace::NotRegular;
    if (place.st_nlink != 1)
        return TFilePlace::HardLink;
    // The program never changes its user: asked once.
    static const uid_t runningUser = ::geteuid();
    if (place.st_uid != runningUser)
        return TFilePlace::OtherOwner;
    return TFilePlace::Own;
}

TOwnFile OpenOwnFile(const std::string& fileName, int flags, mode_t mode)
{
    TOwnFile file;
    const int fd = ::open(fileName.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode);
    struct stat place {};
    if (fd < 0) {
        // A link (ELOOP) or a FIFO nobody reads (ENXIO) makes the open fail: say what stands there.
        file.Error = errno;
        if (::lstat(fileName.c_str(), &place) == 0)
            file.Place = FilePlaceOf(place);
        if (file.Place != TFilePlace::Own)
            file.Error = 0;
        return file;
    }
    if (::fstat(fd, &file.Opened) != 0) {
        file.Error = errno;
        ::close(fd);
        return file;
    }
    file.Place = FilePlaceOf(file.Opened);
    if (file.Place != TFilePlace::Own) {
        ::close(fd);
        return file;
    }
    file.Descriptor = fd;
    return file;
}
