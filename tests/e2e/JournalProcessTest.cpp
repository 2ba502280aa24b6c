// The register's journal of the real kx720hand against what an unlucky operator or a hostile local user does:
// something else in its place, a second program on the same data directory, a kill -9, a huge line, a full disk.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "admin/LogFileUnit.h"
#include "admin/SysOptionUnit.h"
#include "common/LocalTimeUnit.h"
#include "register/HandRegisterStoreUnit.h"
#include "tests/support/CaseName.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FileText.h"
#include "tests/support/ProcessWideValues.h"
#include "tests/support/TempDir.h"
#include "tests/support/WireClient.h"

namespace {

using namespace std::string_literals;
using Strings = std::vector<std::string>;

// The s suffix makes the literal a std::string that keeps its zero byte, which ends a request on
// the wire; as a plain C string it would stop before it. requestId goes in unescaped, so it has to
// be free of XML markup, as R-7 is.
std::string ReadRequest(const std::string& requestId)
{
    return "<Request type=\"ReadHand\"><RequestID>" + requestId + "</RequestID></Request>\0"s;
}

// Without a reader every read is answered 500, and leaves a row with its request ID.
const std::string ReadFailed = "<DoorResponse><RequestID></RequestID><ResultCode>500</ResultCode>"
                               "<ResultMessage>读手牌卡失败</ResultMessage><HandNo></HandNo></DoorResponse>\0"s;

// kx720hand --headless on the hand port of the data directory's Option.ini, its output in files of scratch.
class TServerRun {
public:
    // name keeps the output files of two servers apart when both write to the same scratch
    // directory, as first and second do.
    TServerRun(const std::string& dataDir, const testsupport::TTempDir& scratch, const std::string& name = "server")
        : FOut(scratch.File(name + ".out"))
        , FErr(scratch.File(name + ".err"))
        , FProcess(KX720HAND_EXECUTABLE, Strings{"--headless", "--data-dir", dataDir},
                   Strings{"KX720_VIRTUAL_READER=" + scratch.File("no-reader.sock")}, FOut, FErr)
    {
    }

    pid_t Pid() const { return FProcess.Pid(); }
    void Signal(int signal) { FProcess.Signal(signal); }
    // An empty optional compares unequal to every int, so an EXPECT_EQ with an exit code also
    // fails when there is no code to compare.
    std::optional<int> WaitForExit() { return FProcess.WaitForExit(); }
    // Reads the file anew at each call, so the text is what the server had written by then.
    // Comparing the whole of it makes sense once WaitForExit has returned.
    std::string Err() const { return testsupport::ReadFile(FErr); }

private:
    // Both names stand before FProcess because members are initialised in the order of their
    // declaration and FProcess is started with them.
    const std::string FOut;
    const std::string FErr;
    testsupport::TChildProcess FProcess;
};

// Gives each test a data directory, a scratch directory and a port of its own. Directory strings
// end in a slash here, since file names are appended to them directly.
class JournalProcessTest : public testing::Test {
protected:
    // Option.ini in dataDir (by default the test's) naming the test's port, without the HTTP endpoint.
    void WriteOptions(const std::string& dataDir = "")
    {
        // The parentheses matter: without them the file name would be joined to the test's own
        // directory only in one branch, and the text after + would belong to the last operand.
        testsupport::WriteFile((dataDir.empty() ? Dir.Dir() : dataDir) + "Option.ini",
                               "[SysOption]\r\nHandPortNo=" + std::to_string(Port) + "\r\n[Http]\r\nEnabled=0\r\n");
    }

    // The request IDs of the rows the data directory's register holds once a start has stored its journal.
    std::multiset<std::string> StoredRequestIds(const std::string& dataDir = "")
    {
        // The store is opened in the test process itself, so callers first wait until the server
        // on that directory has ended. A multiset keeps duplicates, so a row stored twice fails a
        // comparison just as a lost one does.
        const std::string dir = dataDir.empty() ? Dir.Dir() : dataDir;
        testsupport::TProcessWideValues saved;
        LogFile = nullptr;
        THandRegisterStore handRegister(TRecordStore::ConnectionFor("", dir), THandRegisterStore::JournalFileFor(dir),
                                        "desk-1", 0);
        // An EXPECT rather than an ASSERT, because ASSERT macros return without a value and so do
        // not compile in a function that returns one.
        EXPECT_TRUE(handRegister.Open()) << handRegister.OpenError();
        std::multiset<std::string> ids;
        for (const THandRegisterRow& row : handRegister.Rows({}))
            ids.insert(row.RequestId);
        return ids;
    }

    testsupport::TTempDir Dir;
    // Kept apart from Dir, since StateOf lists every name in the data directory and the programs'
    // output files would show up there as changes.
    testsupport::TTempDir Scratch;
    // Chosen once per test, so the options file, the servers and the requests all agree on it,
    // also when a test starts several servers.
    const uint16_t Port = testsupport::FreePort();
};

struct TPlaceCase {
    std::string Name;
    // Puts something in place of the journal, with target the file a link would reach.
    std::function<void(const std::string& journal, const std::string& target)> Make;
    // The middle of the warning line, compared literally between "is refused, " and the closing
    // words, so it carries no punctuation of its own at the end.
    std::string Reason;
};

// JournalProcessTest already derives from testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would add a second Test base.
class JournalPlaceTest : public JournalProcessTest, public testing::WithParamInterface<TPlaceCase> {};

TEST_P(JournalPlaceTest, TheServerWarnsOnceServesWithoutARegisterAndStopsOnSigterm)
{
    const std::string journal = THandRegisterStore::JournalFileFor(Dir.Dir());
    const std::string target = Scratch.File("target");
    // Written before Make runs, because a hard link needs an existing file to point at.
    testsupport::WriteFile(target, "kept\n");
    GetParam().Make(journal, target);
    WriteOptions();
    TServerRun run(Dir.Dir(), Scratch);
    ASSERT_TRUE(testsupport::WaitUntilListening(Port)) << run.Err();
    EXPECT_EQ(testsupport::Exchange(Port, ReadRequest("R-1")), ReadFailed);
    run.Signal(SIGTERM);
    // Running without a register is a clean stop with 0, unlike the stop on a full disk further
    // down, where answered rows are lost and the code is 1.
    EXPECT_EQ(run.WaitForExit(), 0);
    const std::string warning = "kx720hand: warning: the hand register's journal " + journal + " is refused, " +
                                GetParam().Reason + ": the program keeps no hand register\n";
    EXPECT_NE(run.Err().find(warning), std::string::npos) << run.Err();
    // The links lead to this file, so a server that opened the journal and wrote or truncated
    // through one of them would change these bytes.
    EXPECT_EQ(testsupport::ReadFile(target), "kept\n");
}

// An ordinary blocking open of a FIFO waits until someone opens its other end, so a server that
// tried it would hang before listening and fail at WaitUntilListening.
INSTANTIATE_TEST_SUITE_P(
    Places, JournalPlaceTest,
    testing::Values(TPlaceCase{"Fifo",
                               [](const std::string& journal, const std::string&) { ::mkfifo(journal.c_str(), 0600); },
                               "it is no regular file (a FIFO, a device or a directory stands in its place)"},
                    TPlaceCase{"HardLink",
                               [](const std::string& journal, const std::string& target) {
                                   // Hard links exist only within one file system, so the scratch
                                   // and data directories have to share one; otherwise this
                                   // throws.
                                   std::filesystem::create_hard_link(target, journal);
                               },
                               "it is a hard link (the file has another name as well)"},
                    TPlaceCase{"SymbolicLink",
                               [](const std::string& journal, const std::string& target) {
                                   std::filesystem::create_symlink(target, journal);
                               },
                               "it is a symbolic link, which is never followed"}),
    testsupport::NamedBy([](const TPlaceCase& c) { return c.Name; }));

// The names in the data directory and the journal's bytes.
struct TDirectoryState {
    std::set<std::string> Names;
    std::string Journal;
    std::string DayLog;
    // Compares all three members, so a new name, a changed journal or one more line in the day log
    // each make two states differ.
    bool operator==(const TDirectoryState&) const = default;
};

// Found by googletest through the namespace of the type. The day log is compared but not printed,
// so two states that print alike and still differ point to it.
void PrintTo(const TDirectoryState& state, std::ostream* out)
{
    for (const std::string& name : state.Names)
        *out << name << ' ';
    *out << "journal: " << testing::PrintToString(state.Journal);
}

// The names and the two files are read one after the other, not as one atomic snapshot, so the
// result can be compared only while no server is writing.
TDirectoryState StateOf(const std::string& dataDir)
{
    TDirectoryState state;
    for (const auto& entry : std::filesystem::directory_iterator(dataDir))
        state.Names.insert(entry.path().filename().string());
    state.Journal = testsupport::ReadFile(THandRegisterStore::JournalFileFor(dataDir));
    state.DayLog = testsupport::ReadFile(TLogFile::DayFileName(dataDir));
    return state;
}

TEST_F(JournalProcessTest, ASecondServerOnTheDataDirectoryExits1AtOnceTouchingNothingAndAKillLosesNoAnsweredRow)
{
    WriteOptions();
    TServerRun first(Dir.Dir(), Scratch, "first");
    ASSERT_TRUE(testsupport::WaitUntilListening(Port)) << first.Err();
    std::multiset<std::string> answered;
    // An ID enters answered after its answer has arrived in full, so the set holds exactly the
    // rows the server has promised to keep.
    for (int i = 0; i < 20; ++i) {
        const std::string id = "R-" + std::to_string(i);
        ASSERT_EQ(testsupport::Exchange(Port, ReadRequest(id)), ReadFailed);
        answered.insert(id);
    }
    // Once the store has the rows, the first server changes nothing until the next request.
    const auto guard = std::chrono::steady_clock::now() + testsupport::ProcessGuard;
    // The journal shrinks to 0 bytes when its rows are in the store. The guard bounds the wait;
    // without the wait, a batch stored later by the first server would look like a change made by
    // the second.
    while (std::filesystem::file_size(THandRegisterStore::JournalFileFor(Dir.Dir())) > 0 &&
           std::chrono::steady_clock::now() < guard)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const TDirectoryState before = StateOf(Dir.Dir());

    const std::string refusal =
        "kx720hand: another kx720hand (pid " + std::to_string(first.Pid()) + ") serves this data directory\n";
    TServerRun second(Dir.Dir(), Scratch, "second");
    EXPECT_EQ(second.WaitForExit(), 1);
    // The whole of standard error is compared, so a further complaint, for instance about the port
    // that the first server already holds, would fail here.
    EXPECT_EQ(second.Err(), refusal);
    // The same refusal without --headless. The offscreen platform lets Qt start where there is no
    // display, so the exit code comes from the refusal and not from a missing screen.
    const testsupport::TProgramRun window = testsupport::RunProgram(
        KX720HAND_EXECUTABLE, {"--data-dir", Dir.Dir()},
        {"QT_QPA_PLATFORM=offscreen", "KX720_VIRTUAL_READER=" + Scratch.File("no-reader.sock")}, Scratch.Dir());
    EXPECT_EQ(window.ExitCode, 1);
    EXPECT_EQ(window.Errors, refusal);
    // One comparison after both refused starts covers the two of them: no file added or removed,
    // the journal and the day log byte for byte as before.
    EXPECT_EQ(StateOf(Dir.Dir()), before);
    // The commands that only read still run beside the server.
    const testsupport::TProgramRun listing = testsupport::RunProgram(
        KX720HAND_EXECUTABLE, {"--register", "--csv", "--data-dir", Dir.Dir()}, {}, Scratch.Dir());
    EXPECT_EQ(listing.ExitCode, 0) << listing.Errors;
    const testsupport::TProgramRun check =
        testsupport::RunProgram(KX720HAND_EXECUTABLE, {"--check", "--data-dir", Dir.Dir()},
                                {"KX720_VIRTUAL_READER=" + Scratch.File("no-reader.sock")}, Scratch.Dir());
    // Only the refusal is ruled out for this command; its exit code is left open.
    EXPECT_EQ(check.Errors.find("serves this data directory"), std::string::npos) << check.Errors;

    for (int i = 20; i < 40; ++i) {
        const std::string id = "R-" + std::to_string(i);
        ASSERT_EQ(testsupport::Exchange(Port, ReadRequest(id)), ReadFailed);
        answered.insert(id);
    }
    // No wait for the store this time: the kill follows the last answer directly, so the newest of
    // the 40 rows may be in the journal alone. Opening the register afterwards has to bring back
    // R-0 to R-39, each once.
    first.Signal(SIGKILL);
    first.WaitForExit();
    EXPECT_EQ(StoredRequestIds(), answered);
}

TEST_F(JournalProcessTest, AFifoAtTheJournalsNewFileWhileRunningHoldsNoRequestAndLosesNoRow)
{
    const std::string journal = THandRegisterStore::JournalFileFor(Dir.Dir());
    WriteOptions();
    TServerRun run(Dir.Dir(), Scratch);
    ASSERT_TRUE(testsupport::WaitUntilListening(Port)) << run.Err();
    // Made after the server listens, so it is the running server that meets the FIFO and not its
    // start. mkfifo fails on an existing name, so the check also shows that no new file was lying
    // there.
    ASSERT_EQ(::mkfifo((journal + ".new").c_str(), 0600), 0);
    std::multiset<std::string> answered;
    // Waiting for an empty journal in each round keeps the five rows from being stored as one
    // batch, so the path past the FIFO is taken again and again.
    for (int i = 0; i < 5; ++i) {
        const std::string id = "R-" + std::to_string(i);
        ASSERT_EQ(testsupport::Exchange(Port, ReadRequest(id)), ReadFailed);
        answered.insert(id);
        // Each batch stored replaces the journal through the new file.
        const auto guard = std::chrono::steady_clock::now() + testsupport::ProcessGuard;
        // This overload of file_size throws when the file is missing, so the loop also relies on
        // the replacement leaving no moment without a journal.
        while (std::filesystem::file_size(journal) > 0 && std::chrono::steady_clock::now() < guard)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    run.Signal(SIGTERM);
    EXPECT_EQ(run.WaitForExit(), 0);
    EXPECT_EQ(StoredRequestIds(), answered);
}

TEST_F(JournalProcessTest, AHugeLineInTheJournalIsSkippedAtStartWithoutBeingHeldWhole)
{
    const std::string journal = THandRegisterStore::JournalFileFor(Dir.Dir());
    WriteOptions();
    // What a start holds without the line (a sanitizer build holds several times a plain build's).
    long ordinaryPeak = 0;
    {
        TServerRun ordinary(Dir.Dir(), Scratch, "ordinary");
        ASSERT_TRUE(testsupport::WaitUntilListening(Port)) << ordinary.Err();
        // Measured before the huge line exists and with the same options, so the later limit is
        // relative to this build and this machine.
        ordinaryPeak = testsupport::PeakResidentKilobytes(ordinary.Pid());
        ordinary.Signal(SIGTERM);
        ASSERT_EQ(ordinary.WaitForExit(), 0);
    }
    {
        // 200 MB of zero bytes without a line break (costing no disk), then a row.
        const int fd = ::open(journal.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        // Growing an empty file leaves a hole that reads as zero bytes. The size is 209715200
        // bytes, or 204800 KB in the unit of the peak.
        ASSERT_EQ(::ftruncate(fd, 200 * 1024 * 1024), 0);
        ::close(fd);
        THandRegisterRow row;
        row.Time = LocalTimeText(std::chrono::system_clock::now());
        row.Operation = "ReadHand";
        row.RequestId = "R-after";
        // The leading line break ends the run of zero bytes. Without it the row would be the tail
        // of the huge line and be skipped along with it.
        const std::string line = "\n" + THandRegisterJournal::Line({"0001-k", row});
        // Append mode puts the row behind the hole; mode "wb" would cut the file back to nothing
        // first.
        std::FILE* file = std::fopen(journal.c_str(), "ab");
        ASSERT_NE(file, nullptr);
        std::fwrite(line.data(), 1, line.size(), file);
        std::fclose(file);
    }
    TServerRun run(Dir.Dir(), Scratch);
    ASSERT_TRUE(testsupport::WaitUntilListening(Port)) << run.Err();
    // The line held whole would be 200 MB more.
    EXPECT_LT(testsupport::PeakResidentKilobytes(run.Pid()), ordinaryPeak + 16 * 1024);
    run.Signal(SIGTERM);
    EXPECT_EQ(run.WaitForExit(), 0);
    EXPECT_EQ(StoredRequestIds(), std::multiset<std::string>{"R-after"});
}

// A small tmpfs of its own, unmounted when the object goes; only root can mount one.
class TSmallDisk {
public:
    // A failed mount is recorded rather than thrown, so the test can skip itself where it is not
    // run as root.
    TSmallDisk() { FMounted = ::mount("tmpfs", FDir.Path().c_str(), "tmpfs", 0, "size=8m") == 0; }
    // The body of a destructor runs before the members go, so the tmpfs is off the directory when
    // FDir is destroyed. MNT_DETACH takes it off even while a file on it is still open.
    ~TSmallDisk()
    {
        if (FMounted)
            ::umount2(FDir.Path().c_str(), MNT_DETACH);
    }
    TSmallDisk(const TSmallDisk&) = delete;
    TSmallDisk& operator=(const TSmallDisk&) = delete;

    bool Mounted() const { return FMounted; }
    std::string Dir() const { return FDir.Dir(); }
    // Takes every byte left.
    void Fill()
    {
        const int fd = ::open(FDir.File("filler").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        const std::string block(64 * 1024, 'x');
        // Whole blocks of 64 KB go first, for speed. A partly written block still counts as
        // progress, and the loop ends when a write fails; the second loop then fills what is left
        // byte by byte.
        while (::write(fd, block.data(), block.size()) > 0) {
        }
        while (::write(fd, block.data(), 1) > 0) {
        }
        ::close(fd);
    }
    // Gives the room back, so that opening the register afterwards is not itself stopped by the
    // full disk.
    void Free() { std::filesystem::remove(FDir.File("filler")); }

private:
    testsupport::TTempDir FDir;
    bool FMounted = false;
};

TEST_F(JournalProcessTest, AStopOnAFullDiskSaysHowManyAnsweredRowsAreLostAndExitsNonZero)
{
    TSmallDisk disk;
    if (!disk.Mounted())
        GTEST_SKIP() << "mounting a tmpfs takes root";
    WriteOptions(disk.Dir());
    std::optional<int> exitCode;
    {
        // The inner scope ends the server before the disk is freed, so it cannot make up for the
        // lost rows once there is room again.
        TServerRun run(disk.Dir(), Scratch);
        ASSERT_TRUE(testsupport::WaitUntilListening(Port)) << run.Err();
        ASSERT_EQ(testsupport::Exchange(Port, ReadRequest("R-kept")), ReadFailed);
        disk.Fill();
        // The answers stay the same on a full disk. EXPECT lets the test go on to the stop, whose
        // message is the point.
        for (const char* id : {"R-lost-1", "R-lost-2", "R-lost-3"})
            EXPECT_EQ(testsupport::Exchange(Port, ReadRequest(id)), ReadFailed);
        run.Signal(SIGTERM);
        exitCode = run.WaitForExit();
        // The count is 3 and not 4, because R-kept was answered before the disk filled up. The
        // text after the last colon is left open.
        EXPECT_NE(run.Err().find("kx720hand: 3 answered rows of the hand register are lost: neither the store nor "
                                 "the journal took them: "),
                  std::string::npos)
            << run.Err();
    }
    EXPECT_EQ(exitCode, 1);
    disk.Free();
    // Checks that the message told the truth: the three rows are really absent and the earlier one
    // is there.
    EXPECT_EQ(StoredRequestIds(disk.Dir()), std::multiset<std::string>{"R-kept"});
}

// An ext4 file system of its own in an image file, mounted through a loop device (only root can), unmounted when
// the object goes; PowerCut stops it as a power cut would: what its journal had not committed is gone.
class TExt4Disk {
public:
    TExt4Disk()
    {
        const std::string image = FWork.File("disk.img");
        std::filesystem::create_directory(MountPoint());
        testsupport::WriteFile(image, "");
        // Extends the empty file to 64 MB without writing them. mkfs takes its size from the file,
        // and -F makes it accept a regular file instead of a block device.
        std::filesystem::resize_file(image, 64 * 1024 * 1024);
        FMade = testsupport::RunProgram("/usr/sbin/mkfs.ext4", {"-q", "-F", image}, {}, FWork.Dir()).ExitCode == 0;
        Mount();
    }
    ~TExt4Disk() { Unmount(); }
    TExt4Disk(const TExt4Disk&) = delete;
    TExt4Disk& operator=(const TExt4Disk&) = delete;

    bool Mounted() const { return FMounted; }
    std::string Dir() const { return MountPoint() + "/"; }
    void PowerCut()
    {
        // The file system's "going down" request without flushing its log (ext4 takes XFS's number for it).
        constexpr unsigned long GoingDown = _IOR('X', 125, uint32_t);
        constexpr uint32_t WithoutLogFlush = 2;
        // Any descriptor on the file system will do for this request, so the mount point itself is
        // opened.
        const int fd = ::open(MountPoint().c_str(), O_RDONLY | O_DIRECTORY);
        uint32_t flags = WithoutLogFlush;
        EXPECT_EQ(::ioctl(fd, GoingDown, &flags), 0) << std::strerror(errno);
        ::close(fd);
    }
    // As after the power came back.
    void Remount()
    {
        // Mounting again replays what the ext4 log had committed. Mount sets FMounted anew, so
        // callers check Mounted afterwards.
        Unmount();
        Mount();
    }

private:
    std::string MountPoint() const { return FWork.File("mnt"); }
    void Mount()
    {
        // Without a formatted image the mount is not tried, and FMounted stays false.
        FMounted = FMade && testsupport::RunProgram(
                                "/usr/bin/mount", {"-o", "loop", FWork.File("disk.img"), MountPoint()}, {}, FWork.Dir())
                                    .ExitCode == 0;
    }
    void Unmount()
    {
        // A file system just shut down may stay busy for a moment after its last user ended.
        const auto guard = std::chrono::steady_clock::now() + testsupport::ProcessGuard;
        // Only EBUSY is tried again; success, another error or the guard ends the loop. FMounted
        // is then cleared in each case, so a second call, such as the destructor's after Remount
        // has failed, does nothing.
        while (FMounted && ::umount2(MountPoint().c_str(), 0) != 0 && errno == EBUSY &&
               std::chrono::steady_clock::now() < guard)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        FMounted = false;
    }

    testsupport::TTempDir FWork;
    bool FMade = false;
    bool FMounted = false;
};

TEST_F(JournalProcessTest, EveryAnsweredRowSurvivesAPowerCut)
{
    TExt4Disk disk;
    if (!disk.Mounted())
        GTEST_SKIP() << "mounting a file system image takes root and a loop device";
    // A directory below the root, because mkfs.ext4 puts a lost+found of its own into the root.
    const std::string dataDir = disk.Dir() + "data/";
    std::filesystem::create_directory(dataDir);
    WriteOptions(dataDir);
    std::multiset<std::string> answered;
    {
        TServerRun run(dataDir, Scratch);
        ASSERT_TRUE(testsupport::WaitUntilListening(Port)) << run.Err();
        for (int i = 0; i < 300; ++i) {
            const std::string id = "R-" + std::to_string(i);
            ASSERT_EQ(testsupport::Exchange(Port, ReadRequest(id)), ReadFailed);
            answered.insert(id);
        }
        // The cut comes before the kill, while the server still runs: whatever it had not brought
        // to the disk by its last answer can no longer get there.
        disk.PowerCut();
        run.Signal(SIGKILL);
        run.WaitForExit();
    }
    disk.Remount();
    // An ASSERT, since with no disk mounted the path would lead into the bare mount point and the
    // comparison would say nothing about the power cut.
    ASSERT_TRUE(disk.Mounted());
    EXPECT_EQ(StoredRequestIds(dataDir), answered);
}

}  // namespace
