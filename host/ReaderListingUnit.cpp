/*
 * Matches the readers found on the machine with the server instances set up under a data
 * directory, and prints the result. The instances come from the directory walk, each with the
 * device from its own options; every reader is then tested against every instance, and instances
 * left without a reader are listed last.
 */
#include "host/ReaderListingUnit.h"

#include <algorithm>
#include <filesystem>

#include "admin/IniFileUnit.h"
#include "admin/SysOptionUnit.h"
#include "common/TranslationUnit.h"
#include "common/VisibleMessageUnit.h"
#include "hand/ReaderOptionUnit.h"

namespace {

// The reader dataDir's Option.ini chooses; without the file, the first reader.
TReaderInstance InstanceAt(const std::string& dataDir)
{
    TReaderOption option;
    option.Load(TIniFile(OptionFileName(dataDir)));
    return {dataDir, option.Device};
}

}  // namespace

std::vector<TReaderInstance> InstancesUnder(const std::string& dataDir)
{
    std::vector<std::string> directories;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(dataDir, error))
        if (entry.is_directory(error) && std::filesystem::exists(entry.path() / OptionFileLeafName, error))
            directories.push_back(entry.path().string() + "/");
    // Directory order is unspecified; sorting makes the listing the same from run to run.
    std::sort(directories.begin(), directories.end());
    // With option files in a and b only, the result is a, b; with one in dataDir too, it is
    // dataDir, a, b. With none anywhere dataDir stands alone, so the result is never empty.
    if (std::filesystem::exists(OptionFileName(dataDir), error) || directories.empty())
        directories.insert(directories.begin(), dataDir);
    std::vector<TReaderInstance> instances;
    for (const std::string& directory : directories)
        instances.push_back(InstanceAt(directory));
    return instances;
}

void PrintReaderListing(const std::vector<TPresentReader>& readers, const std::vector<TReaderInstance>& instances,
                        std::ostream& out)
{
    // Runs parallel to instances by index and collects matches over all readers, so it can be read
    // only after the reader loop.
    std::vector<bool> served(instances.size(), false);
    for (const TPresentReader& reader : readers) {
        std::vector<std::string> claims;
        // The loop does not stop at the first match: two instances that choose the same reader
        // both appear on its line.
        for (size_t index = 0; index < instances.size(); ++index)
            if (Chooses(instances[index].Device, reader, readers)) {
                claims.push_back(instances[index].DataDir);
                served[index] = true;
            }
        const std::string names = reader.Names.empty() ? Tr("(no USB port)") : JoinedNames(reader.Names);
        PrintLine(out, Format(claims.empty() ? Tr("%1  %2  unclaimed") : Tr("%1  %2  claimed by %3"), names,
                              reader.Node, JoinedNames(claims)));
    }
    if (readers.empty())
        PrintLine(out, ReaderProbeText({}));
    // An instance with an empty Device names no particular reader, so there is nothing to report
    // as missing.
    for (size_t index = 0; index < instances.size(); ++index)
        if (!served[index] && !instances[index].Device.empty())
            PrintLine(out, Format(Tr("no reader on %1 for %2"), instances[index].Device, instances[index].DataDir));
}

int RunReaderListing(const std::string& dataDir, std::ostream& out)
{
    PrintReaderListing(PresentReaders(), InstancesUnder(dataDir), out);
    if (const std::string notice = VirtualReaderNotice(""); !notice.empty())
        PrintLine(out, "note  " + notice);
    return 0;
}
