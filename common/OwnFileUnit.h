#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

// The program's files as the operating system keeps them. Names are UTF-8 text (see FilePathUnit); errors
// are the system's own codes, so their message() is the system's text.

// What stands where the program keeps a file of its own (the day log, the register's journal).
enum class TFilePlace {
    // A regular file with one name, owned by the running user: the only kind the program writes to.
    Own,
    SymbolicLink,
    // A FIFO, a device, a socket or a directory.
    NotRegular,
    // A regular file that has another name as well.
    HardLink,
    OtherOwner,
};

// Whether place is a regular file (of whatever owner and number of names).
constexpr bool IsRegularPlace(TFilePlace place)
{
    return place != TFilePlace::SymbolicLink && place != TFilePlace::NotRegular;
}

// Which file this is, whatever name it is reached by.
struct TFileIdentity {
    uint64_t Device = 0;
    uint64_t Number = 0;
    bool operator==(const TFileIdentity&) const = default;
};

struct TFileStatus {
    TFilePlace Place = TFilePlace::Own;
    uint64_t Size = 0;
    // The permission bits in their octal notation (07777 at most).
    uint32_t Mode = 0;
    TFileIdentity Identity;
};

// Permission bits of group and others, and the bit that lets others read.
constexpr uint32_t GroupAndOthersBits = 0077;
constexpr uint32_t OthersReadBit = 0004;

// What the file itself is, a symbolic link not followed; nothing when the name does not exist (or cannot be
// looked up).
std::optional<TFileStatus> StatusOfName(const std::string& fileName);
// What the file a name leads to is, a symbolic link followed.
std::optional<TFileStatus> StatusOfFile(const std::string& fileName);

// An open file; closed when it goes.
class TFile {
public:
    TFile() = default;
    TFile(TFile&& other) noexcept;
    TFile& operator=(TFile&& other) noexcept;
    TFile(const TFile&) = delete;
    TFile& operator=(const TFile&) = delete;
    ~TFile();

    bool IsOpen() const;
    // Up to size bytes from the file's position; 0 at its end and on an error.
    size_t Read(char* buffer, size_t size);
    // The bytes in one write, as the kernel then has them whole; a write that takes fewer is an I/O error.
    std::error_code WriteOnce(std::string_view bytes);
    // Writes until every byte is taken or a write fails; written tells how many were.
    std::error_code WriteAll(std::string_view bytes, size_t& written);
    std::error_code WriteAll(std::string_view bytes);
    // The file's data on the disk (not its times).
    std::error_code SyncData();
    // The file's data and its attributes on the disk.
    std::error_code Sync();
    std::error_code Truncate(uint64_t size);
    // Sets the permission bits (octal notation).
    std::error_code SetMode(uint32_t mode);
    std::optional<TFileStatus> Status() const;
    // Closes the file now; the error of the close, if any.
    std::error_code Close();

private:
    friend struct TFileOpener;
    explicit TFile(std::intptr_t handle);
    std::intptr_t FHandle = -1;
};

enum class TOpenFor {
    Reading,
    // From its start, created when missing.
    Writing,
    // At its end, created when missing.
    Appending,
    // At its end, created; fails when the name exists.
    AppendingNew,
};

struct TOwnFile {
    // Not open when the file was refused or could not be opened.
    TFile File;
    // Why it was refused; Own when it was not (then Error says why the open failed, if it did).
    TFilePlace Place = TFilePlace::Own;
    // The error of a failed open (a refused link's or FIFO's too); none when the open itself succeeded.
    std::error_code Error;
    // What the opened file is.
    TFileStatus Opened;
};

// Opens fileName for purpose without following a link or waiting for a FIFO (nor letting a child process
// inherit it), and keeps it open only when the opened file is Own. A new file gets permissions less the
// process umask.
TOwnFile OpenOwnFile(const std::string& fileName, TOpenFor purpose, uint32_t permissions = 0666);
// As OpenOwnFile, but keeps any regular file open: of another owner or with more names too.
TOwnFile OpenRegularFile(const std::string& fileName, TOpenFor purpose, uint32_t permissions = 0666);

// A new file of 0600 (less the umask) named namePrefix followed by a few characters no other file has.
struct TTemporaryFile {
    TFile File;
    std::string Name;
    std::error_code Error;
};
TTemporaryFile CreateTemporaryFile(const std::string& namePrefix);

std::error_code RenameFile(const std::string& from, const std::string& to);
// Removes the name (a link itself, never its target).
std::error_code RemoveFile(const std::string& fileName);
std::error_code ChangeMode(const std::string& fileName, uint32_t mode);
// Makes the names created or renamed in directory ("" for the current one) durable.
std::error_code SyncDirectory(const std::string& directory);

// Whether error says the user's disk quota is used up (which has no portable code).
bool IsQuotaExceeded(std::error_code error);
