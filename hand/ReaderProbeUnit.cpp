#include "hand/ReaderProbeUnit.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

#include "common/TranslationUnit.h"
#include "reader/shared/ReaderName.h"
#include "reader/shared/ReaderUsbIds.h"

namespace {

// The ids as lsusb lists them.
std::string ReaderUsbIdText()
{
    // Unlike the uevent form, this one has four lower-case digits for each id: 0x1A2B becomes
    // 1a2b.
    char text[16];
    std::snprintf(text, sizeof(text), "%04x:%04x", unsigned{kx720::ReaderVendorId}, unsigned{kx720::ReaderProductId});
    return text;
}

// As long as the library waits for a reply: a reader that takes longer to accept is no use to it either.
constexpr int ConnectTimeoutMs = 2000;

}  // namespace

std::string JoinedNames(const std::vector<std::string>& names)
{
    std::string joined;
    for (const std::string& name : names)
        joined += (joined.empty() ? "" : ", ") + name;
    return joined;
}

bool Chooses(const std::string& chosen, const TPresentReader& reader, const std::vector<TPresentReader>& readers)
{
    const kx720::ReaderName name = kx720::ParseReaderName(chosen);
    if (name.kind == kx720::ReaderName::TKind::First)
        return !readers.empty() && readers.front().Node == reader.Node;
    const std::vector<std::string>& names = reader.Names;
    return std::find(names.begin(), names.end(), chosen) != names.end() ||
           (name.kind == kx720::ReaderName::TKind::Node && name.value == reader.Node);
}

TReaderProbe ProbeReaderIn(const TDeviceTree& tree, const std::string& chosen)
{
    const std::vector<TPresentReader> readers = PresentReaders(tree);
    const auto found = std::find_if(readers.begin(), readers.end(),
                                    [&](const TPresentReader& reader) { return Chooses(chosen, reader, readers); });
    if (found == readers.end()) {
        TReaderProbe missing;
        missing.Chosen = chosen;
        for (const TPresentReader& reader : readers)
            missing.Present.push_back(reader.Names.empty() ? reader.Node : reader.Names.front());
        return missing;
    }
    const TReaderReach opened = OpenReaderNode(found->Node);
    return {opened.State, found->Node, opened.Reason, chosen, {}, found->Names};
}

TReaderProbe ProbeReader(const std::string& chosen)
{
    const std::string virtualReader = VirtualReaderAddress(chosen);
    if (!virtualReader.empty()) {
        const std::optional<TReaderReach> reached = ConnectVirtualReader(virtualReader, ConnectTimeoutMs);
        if (!reached)
            return {TReaderProbe::TState::Unopenable,
                    virtualReader,
                    Tr("not tcp:HOST:PORT with a numeric IPv4 host"),
                    {},
                    {},
                    {virtualReader}};
        return {reached->State, virtualReader, reached->Reason, {}, {}, {virtualReader}};
    }
    return ProbeReaderIn(SystemDeviceTree(), chosen);
}

std::string VirtualReaderAddress(const std::string& chosen)
{
    const kx720::ReaderName name = kx720::ParseReaderName(chosen);
    if (name.kind == kx720::ReaderName::TKind::VirtualReader)
        return name.value;
    const char* variable = std::getenv("KX720_VIRTUAL_READER");
    return variable ? variable : "";
}

bool VirtualReaderInUse(const std::string& chosen)
{
    return !VirtualReaderAddress(chosen).empty();
}

std::string VirtualReaderNotice(const std::string& chosen)
{
    const std::string address = VirtualReaderAddress(chosen);
    if (address.empty())
        return {};
    if (kx720::ParseReaderName(chosen).kind == kx720::ReaderName::TKind::VirtualReader)
        return Format(Tr("[Reader] Device names a virtual reader: the reader is the virtual reader at %1, no reader "
                         "hardware is used"),
                      address);
    return Format(Tr("KX720_VIRTUAL_READER is set: the reader is the virtual reader at %1, no reader hardware is used"),
                  address);
}

std::string ReaderProbeText(const TReaderProbe& probe)
{
    switch (probe.State) {
    case TReaderProbe::TState::NotFound:
        if (!probe.Chosen.empty() && probe.Device.empty())
            return Format(Tr("no reader on %1; present: %2"), probe.Chosen,
                          probe.Present.empty() ? Tr("none") : JoinedNames(probe.Present));
        return probe.Device.empty()
                   ? Format(Tr("no KX720 reader (USB %1) found: is it plugged in?"), ReaderUsbIdText())
                   : Format(Tr("no KX720 reader found: nothing at %1 (KX720_VIRTUAL_READER)"), probe.Device);
    case TReaderProbe::TState::Unopenable:
        if (probe.Device.starts_with("/dev/"))
            return Format(Tr("KX720 reader found but cannot be opened: %1: %2 - install the udev rule "
                             "60-kx720-reader.rules, re-plug the reader, and run as the desk user or a member of "
                             "group plugdev"),
                          probe.Device, probe.Reason);
        return Format(Tr("KX720 reader found but cannot be opened: %1: %2 - is kx720-virtual-reader running there, "
                         "and may this user reach it?"),
                      probe.Device, probe.Reason);
    case TReaderProbe::TState::Openable:
        break;
    }
    if (probe.Device.starts_with("/dev/"))
        return Format(Tr("KX720 reader %1 opens but does not answer: re-plug it"), probe.Device);
    return Format(Tr("KX720 reader %1 opens but does not answer: it is the virtual reader (KX720_VIRTUAL_READER); "
                     "is kx720-virtual-reader stopped (\"Stopped\" in its shell: fg, or kill -CONT) or silent?"),
                  probe.Device);
}
