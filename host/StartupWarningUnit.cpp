/*
 * Condenses a list of warnings into one short translated phrase. StartupWarningSummary walks the
 * kinds in a fixed order, counts the list's entries of each, and has KindSummary word those that
 * occur. The order of the phrase therefore does not depend on the order in which warnings were
 * added.
 */
#include "host/StartupWarningUnit.h"

#include <algorithm>

#include "common/TranslationUnit.h"

namespace {

using TKind = TStartupWarning::TKind;

std::string KindSummary(TKind kind, unsigned long count)
{
    switch (kind) {
    case TKind::Option:
        return Format(TrPlural("%1 configuration warning", "%1 configuration warnings", count), count);
    case TKind::DataDirectory:
        return Tr("data directory needs attention");
    case TKind::RecordStore:
        return Tr("door-lock record store not open");
    case TKind::VirtualReader:
        return Tr("virtual reader in use");
    case TKind::Reader:
        return Tr("reader unavailable");
    case TKind::Register:
        return Tr("hand register not written");
    case TKind::Http:
        return Tr("HTTP endpoint not listening");
    }
    return {};
}

}  // namespace

std::string StartupWarningSummary(const std::vector<TStartupWarning>& warnings)
{
    std::string summary;
    // Sets the order of the parts. A kind left out here is never counted, so a new kind needs an
    // entry here as well as a case in KindSummary.
    for (TKind kind : {TKind::Option, TKind::DataDirectory, TKind::RecordStore, TKind::VirtualReader, TKind::Reader,
                       TKind::Register, TKind::Http}) {
        const auto count = static_cast<unsigned long>(std::count_if(
            warnings.begin(), warnings.end(), [kind](const auto& warning) { return warning.Kind == kind; }));
        if (count == 0)
            continue;
        const std::string part = KindSummary(kind, count);
        // TRANSLATORS: joins the parts of the status bar's warning summary, as in
        // "2 configuration warnings, reader unavailable".
        summary = summary.empty() ? part : Format(Tr("%1, %2"), summary, part);
    }
    return summary;
}
