/*
 * Turns one command-line request into a printed report: the options name the record store, the
 * register table is opened on it, and the mode picks which query runs and which formatter writes
 * it. The rows are fetched before anything is printed, so a failed query leaves out untouched.
 */
#include "host/RegisterListingUnit.h"

#include <chrono>
#include <stdexcept>

#include "admin/IniFileUnit.h"
#include "admin/SysOptionUnit.h"
#include "common/TranslationUnit.h"
#include "common/VisibleMessageUnit.h"
#include "hand/HandRegisterReportUnit.h"
#include "hand/HandRegisterTableUnit.h"
#include "host/ApplicationUnit.h"

int RunRegisterListing(const TCommandLine& commandLine, const std::string& dataDir, std::ostream& out,
                       std::ostream& err)
{
    TSysOption sysOption(OptionFileName(dataDir));
    sysOption.Load(TIniFile(sysOption.IniFileName));
    THandRegisterTable table(TRecordStore::ConnectionFor(sysOption.DbConnection, dataDir),
                             TRecordStore::TAccess::ReadOnly);
    // What the option loading or the table's constructor throws passes to the caller; only
    // failures from here on become exit code 1.
    try {
        if (!table.Open())
            throw std::runtime_error(table.OpenError());
        if (commandLine.Mode == TCommandLine::TMode::TagsOut) {
            const auto tags = table.TagsOut(commandLine.Since);
            const auto now = std::chrono::system_clock::now();
            out << (commandLine.Csv ? TagsOutCsv(tags, now) : TagsOutTable(tags, now));
        } else {
            // HandNo takes part only here; the tags-out query is given Since alone.
            const auto rows = table.Rows({commandLine.Since, commandLine.HandNo});
            out << (commandLine.Csv ? RegisterCsv(rows) : RegisterTable(rows));
        }
    } catch (const std::runtime_error& error) {
        // The database's own words may carry anything: printed visible, as every message.
        PrintLine(err, "kx720hand: " + Format(Tr("the hand register cannot be read: %1"), error.what()));
        return 1;
    }
    return 0;
}
