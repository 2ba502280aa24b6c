/*
 * Carries a save through a chain of system calls that keeps the first error number and skips the
 * later steps up to the rename. ReplaceFile then removes the temporary, and FailToWrite turns the
 * number into the exception's text. TFileDescriptor closes what was opened on every way out.
 */
#include "common/FileReplaceUnit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace {

// Owns one descriptor. Copying is deleted because two owners would close the same number twice.
class TFileDescriptor {
public:
    explicit TFileDescriptor(int fd)
        : FFd(fd)
    {
    }
    TFileDescriptor(const TFileDescriptor&) = delete;
    TFileDescriptor& operator=(const TFileDescriptor&) = delete;
    ~TFileDescriptor() { Close(); }
    int Get() const { return FFd; }
    // Returns the error of close(), or 0.
    int Close()
    {
        // A negative descriptor counts as closed, so the destructor does nothing after an explicit
        // Close.
        const int result = FFd >= 0 && ::close(FFd) != 0 ? errno : 0;
        FFd = -1;
        return result;
    }

private:
    int FFd;
};

// The operator reads this in the error box: the reasons a save meets in practice in Chinese, any other
// in the system's own words.
std::string WriteFailureReason(int error)
{
    switch (error) {
    case EISDIR:
        return "是一个目录";
    case EACCES:
    case EPERM:
        return "权限不够";
    case ENOENT:
        return "没有那个文件或目录";
    case ENOTDIR:
        return "路径中有一项不是目录";
    case EROFS:
        return "只读文件系统";
    case ENOSPC:
        return "磁盘空间不足";
    case EDQUOT:
        return "超出磁盘配额";
    case EFBIG:
        return "文件过大";
    case EIO:
        return "输入/输出错误";
    default:
        return std::generic_category().message(error);
    }
}

[[noreturn]] void FailToWrite(const std::string& fileName, int error)
{
    throw std::runtime_error("无法写入文件 " + fileName + "：" + WriteFailureReason(error));
}

// Returns 0 or an errno value. A write may take only part: if 4 of 10 bytes go out, the next round
// offers the other 6.
int WriteAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        // A write of 0 bytes sets no errno, so EIO stands for it; trying again could loop forever.
        if (written <= 0)
            return written < 0 ? errno : EIO;
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    return 0;
}

}  // namespace

void ReplaceFile(const std::string& fileName, std::string_view content)
{
    namespace fs = std::filesystem;
    std::error_code ignored;
    fs::path target(fileName);
    // rename would replace the link itself, so the path it leads to becomes the target.
    if (fs::is_symlink(target, ignored)) {
        const fs::path resolved = fs::canonical(target, ignored);
        if (!resolved.empty())
            target = resolved;
    }
    // The temporary goes in the target's own directory because rename cannot cross file systems.
    const fs::path directory = target.has_parent_path() ? target.parent_path() : fs::path(".");
    std::string temporaryName = ".";
    temporaryName.append(target.filename().string()).append(".XXXXXX");
    std::string temporary = (directory / temporaryName).string();

    // mkostemp puts the real name over the X's in temporary, which the rename and unlink below
    // rely on.
    TFileDescriptor file(::mkostemp(temporary.data(), O_CLOEXEC));
    if (file.Get() < 0)
        FailToWrite(fileName, errno);
    // A new file keeps the temporary's 0600 (less the umask): the options hold the password hash.
    struct stat old {};
    int error = ::stat(target.c_str(), &old) == 0 && ::fchmod(file.Get(), old.st_mode & 07777) != 0 ? errno : 0;
    if (error == 0)
        error = WriteAll(file.Get(), content);
    // Flushed before the rename, or a crash could leave the new name on unwritten data.
    if (error == 0 && ::fsync(file.Get()) != 0)
        error = errno;
    const int closeError = file.Close();
    if (error == 0)
        error = closeError;
    if (error == 0 && ::rename(temporary.c_str(), target.c_str()) != 0)
        error = errno;
    if (error != 0) {
        ::unlink(temporary.c_str());
        FailToWrite(fileName, error);
    }
    // The new content is already in place here, so a failure is not reported.
    TFileDescriptor dir(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.Get() >= 0)
        ::fsync(dir.Get());  // makes the rename itself durable
}
