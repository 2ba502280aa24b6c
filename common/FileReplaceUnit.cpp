/*
 * Replaces a file by writing a temporary one beside it and renaming that over the target, so a
 * failed write leaves the old content in place. The first error skips the steps after it, except
 * the close; the temporary is then removed and a runtime_error thrown that names the file as the
 * caller gave it.
 */
#include "common/FileReplaceUnit.h"

#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "common/FilePathUnit.h"
#include "common/OwnFileUnit.h"

namespace {

// The operator reads this in the error box: the reasons a save meets in practice in Chinese, any other
// in the system's own words.
std::string WriteFailureReason(std::error_code error)
{
    if (error == std::errc::is_a_directory)
        return "是一个目录";
    if (error == std::errc::permission_denied || error == std::errc::operation_not_permitted)
        return "权限不够";
    if (error == std::errc::no_such_file_or_directory)
        return "没有那个文件或目录";
    if (error == std::errc::not_a_directory)
        return "路径中有一项不是目录";
    if (error == std::errc::read_only_file_system)
        return "只读文件系统";
    if (error == std::errc::no_space_on_device)
        return "磁盘空间不足";
    if (IsQuotaExceeded(error))
        return "超出磁盘配额";
    if (error == std::errc::file_too_large)
        return "文件过大";
    if (error == std::errc::io_error)
        return "输入/输出错误";
    return error.message();
}

[[noreturn]] void FailToWrite(const std::string& fileName, std::error_code error)
{
    throw std::runtime_error("无法写入文件 " + fileName + "：" + WriteFailureReason(error));
}

}  // namespace

void ReplaceFile(const std::string& fileName, std::string_view content)
{
    namespace fs = std::filesystem;
    std::error_code ignored;
    fs::path target = PathOfText(fileName);
    // A rename onto a symbolic link would replace the link, so the file it leads to becomes the
    // target; a link that cannot be resolved stays the target itself.
    if (fs::is_symlink(target, ignored)) {
        const fs::path resolved = fs::canonical(target, ignored);
        if (!resolved.empty())
            target = resolved;
    }
    // The temporary shares the target's directory because a rename cannot cross file systems. A
    // bare "Option.ini" has no parent and gives the prefix "./.Option.ini.".
    const fs::path directory = target.has_parent_path() ? target.parent_path() : fs::path(".");
    const std::string targetName = TextOfPath(target);
    TTemporaryFile temporary =
        CreateTemporaryFile(TextOfPath(directory / PathOfText("." + TextOfPath(target.filename()) + ".")));
    if (!temporary.File.IsOpen())
        FailToWrite(fileName, temporary.Error);
    // A new file keeps the temporary's 0600 (less the umask): the options hold the password hash.
    std::error_code error;
    // The rename carries the temporary's mode along, so an existing file's mode is copied onto it
    // first.
    if (const std::optional<TFileStatus> old = StatusOfFile(targetName))
        error = temporary.File.SetMode(old->Mode);
    if (!error)
        error = temporary.File.WriteAll(content);
    // Synced before the rename; otherwise a crash could leave the target's name on content that
    // never reached the disk.
    if (!error)
        error = temporary.File.Sync();
    // Closed even after a failure, but its error counts only if no earlier step failed.
    const std::error_code closeError = temporary.File.Close();
    if (!error)
        error = closeError;
    if (!error)
        error = RenameFile(temporary.Name, targetName);
    if (error) {
        RemoveFile(temporary.Name);
        FailToWrite(fileName, error);
    }
    SyncDirectory(TextOfPath(directory));  // makes the rename itself durable
}
