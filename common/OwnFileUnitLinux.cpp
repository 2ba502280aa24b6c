#include "common/OwnFileUnit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

namespace {

std::error_code LastError()
{
    return {errno, std::generic_category()};
}

std::error_code ErrorOf(bool failed)
{
    return failed ? LastError() : std::error_code();
}

TFilePlace PlaceOf(const struct stat& place)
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

TFileStatus StatusOf(const struct stat& place)
{
    return {PlaceOf(place),
            static_cast<uint64_t>(place.st_size),
            static_cast<uint32_t>(place.st_mode & 07777),
            {static_cast<uint64_t>(place.st_dev), static_cast<uint64_t>(place.st_ino)}};
}

int OpenFlags(TOpenFor purpose)
{
    switch (purpose) {
    case TOpenFor::Reading:
        return O_RDONLY;
    case TOpenFor::Writing:
        return O_WRONLY | O_CREAT;
    case TOpenFor::Appending:
        return O_WRONLY | O_APPEND | O_CREAT;
    case TOpenFor::AppendingNew:
        return O_WRONLY | O_APPEND | O_CREAT | O_EXCL;
    }
    return O_RDONLY;
}

int Descriptor(std::intptr_t handle)
{
    return static_cast<int>(handle);
}

}  // namespace

struct TFileOpener {
    static TFile Of(int fd) { return TFile(fd); }
};

std::optional<TFileStatus> StatusOfName(const std::string& fileName)
{
    struct stat place {};
    if (::lstat(fileName.c_str(), &place) != 0)
        return std::nullopt;
    return StatusOf(place);
}

std::optional<TFileStatus> StatusOfFile(const std::string& fileName)
{
    struct stat place {};
    if (::stat(fileName.c_str(), &place) != 0)
        return std::nullopt;
    return StatusOf(place);
}

TFile::TFile(std::intptr_t handle)
    : FHandle(handle)
{
}

TFile::TFile(TFile&& other) noexcept
    : FHandle(std::exchange(other.FHandle, -1))
{
}

TFile& TFile::operator=(TFile&& other) noexcept
{
    if (this != &other) {
        Close();
        FHandle = std::exchange(other.FHandle, -1);
    }
    return *this;
}

TFile::~TFile()
{
    Close();
}

bool TFile::IsOpen() const
{
    return FHandle >= 0;
}

size_t TFile::Read(char* buffer, size_t size)
{
    for (;;) {
        const ssize_t got = ::read(Descriptor(FHandle), buffer, size);
        if (got < 0 && errno == EINTR)
            continue;
        return got > 0 ? static_cast<size_t>(got) : 0;
    }
}

std::error_code TFile::WriteOnce(std::string_view bytes)
{
    for (;;) {
        const ssize_t written = ::write(Descriptor(FHandle), bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return LastError();
        return static_cast<size_t>(written) == bytes.size() ? std::error_code()
                                                            : std::make_error_code(std::errc::io_error);
    }
}

std::error_code TFile::WriteAll(std::string_view bytes, size_t& written)
{
    written = 0;
    while (written < bytes.size()) {
        const ssize_t result = ::write(Descriptor(FHandle), bytes.data() + written, bytes.size() - written);
        if (result < 0 && errno == EINTR)
            continue;
        if (result < 0)
            return LastError();
        if (result == 0)
            return std::make_error_code(std::errc::io_error);
        written += static_cast<size_t>(result);
    }
    return {};
}

std::error_code TFile::WriteAll(std::string_view bytes)
{
    size_t written = 0;
    return WriteAll(bytes, written);
}

std::error_code TFile::SyncData()
{
    return ErrorOf(::fdatasync(Descriptor(FHandle)) != 0);
}

std::error_code TFile::Sync()
{
    return ErrorOf(::fsync(Descriptor(FHandle)) != 0);
}

std::error_code TFile::Truncate(uint64_t size)
{
    return ErrorOf(::ftruncate(Descriptor(FHandle), static_cast<off_t>(size)) != 0);
}

std::error_code TFile::SetMode(uint32_t mode)
{
    return ErrorOf(::fchmod(Descriptor(FHandle), static_cast<mode_t>(mode)) != 0);
}

std::optional<TFileStatus> TFile::Status() const
{
    struct stat place {};
    if (::fstat(Descriptor(FHandle), &place) != 0)
        return std::nullopt;
    return StatusOf(place);
}

std::error_code TFile::Close()
{
    if (FHandle < 0)
        return {};
    const std::error_code error = ErrorOf(::close(Descriptor(std::exchange(FHandle, -1))) != 0);
    return error;
}

TOwnFile OpenRegularFile(const std::string& fileName, TOpenFor purpose, uint32_t permissions)
{
    TOwnFile file;
    const int fd = ::open(fileName.c_str(), OpenFlags(purpose) | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                          static_cast<mode_t>(permissions));
    if (fd < 0) {
        // A link (ELOOP) or a FIFO nobody reads (ENXIO) makes the open fail: say what stands there.
        file.Error = LastError();
        struct stat place {};
        if (::lstat(fileName.c_str(), &place) == 0)
            file.Place = PlaceOf(place);
        return file;
    }
    file.File = TFileOpener::Of(fd);
    const std::optional<TFileStatus> opened = file.File.Status();
    if (!opened) {
        file.Error = LastError();
        file.File.Close();
        return file;
    }
    file.Opened = *opened;
    file.Place = opened->Place;
    if (!IsRegularPlace(file.Place))
        file.File.Close();
    return file;
}

TOwnFile OpenOwnFile(const std::string& fileName, TOpenFor purpose, uint32_t permissions)
{
    TOwnFile file = OpenRegularFile(fileName, purpose, permissions);
    if (file.Place != TFilePlace::Own)
        file.File.Close();
    return file;
}

TTemporaryFile CreateTemporaryFile(const std::string& namePrefix)
{
    TTemporaryFile file;
    file.Name = namePrefix + "XXXXXX";
    const int fd = ::mkostemp(file.Name.data(), O_CLOEXEC);
    if (fd < 0)
        file.Error = LastError();
    else
        file.File = TFileOpener::Of(fd);
    return file;
}

std::error_code RenameFile(const std::string& from, const std::string& to)
{
    return ErrorOf(::rename(from.c_str(), to.c_str()) != 0);
}

std::error_code RemoveFile(const std::string& fileName)
{
    return ErrorOf(::unlink(fileName.c_str()) != 0);
}

std::error_code ChangeMode(const std::string& fileName, uint32_t mode)
{
    return ErrorOf(::chmod(fileName.c_str(), static_cast<mode_t>(mode)) != 0);
}

std::error_code SyncDirectory(const std::string& directory)
{
    const int fd = ::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return LastError();
    const std::error_code error = ErrorOf(::fsync(fd) != 0);
    ::close(fd);
    return error;
}

bool IsQuotaExceeded(std::error_code error)
{
    return error == std::error_code(EDQUOT, std::generic_category());
}
