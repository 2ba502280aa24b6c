/*
 * Prints the hand register, or the tags still out, from two sources: the record store, opened
 * read-only, and the journal of rows not yet stored. The options name the store, the command line
 * gives the filter, and a reading callback is handed to the table or CSV writer, which drives it.
 * A runtime error on the way ends in one message and exit code 1.
 */
#include "host/RegisterListingUnit.h"

#include <chrono>
#include <stdexcept>

#include "admin/IniFileUnit.h"
#include "admin/SysOptionUnit.h"
#include "common/TranslationUnit.h"
#include "common/VisibleMessageUnit.h"
#include "register/HandRegisterJournalUnit.h"
#include "register/HandRegisterReadUnit.h"
#include "register/HandRegisterReportUnit.h"
#include "register/HandRegisterStoreUnit.h"
#include "register/HandRegisterTableUnit.h"
#include "host/ApplicationUnit.h"

int RunRegisterListing(const TCommandLine& commandLine, const std::string& dataDir, std::ostream& out,
                       std::ostream& err)
{
    // The options must be loaded before the table is built, because DbConnection decides which
    // store it reads.
    TSysOption sysOption(OptionFileName(dataDir));
    sysOption.Load(TIniFile(sysOption.IniFileName));
    THandRegisterTable table(TRecordStore::ConnectionFor(sysOption.DbConnection, dataDir),
                             TRecordStore::TAccess::ReadOnly);
    try {
        // Thrown so that a failed open takes the same way out as an error during reading.
        if (!table.Open())
            throw std::runtime_error(table.OpenError());
        // Read before the store: a row the server stores meanwhile is then in one of the two.
        const std::vector<THandRegisterEntry> journal =
            THandRegisterJournal(THandRegisterStore::JournalFileFor(dataDir)).Read();
        // Holds the journal by reference, so it may be used only while journal is in scope.
        const TPendingRows pending = [&journal](const auto& take) {
            for (const THandRegisterEntry& entry : journal)
                take(entry);
        };
        const THandRegisterQuery query{commandLine.Since, commandLine.HandNo};
        if (commandLine.Mode == TCommandLine::TMode::TagsOut) {
            // Nothing is read here: the query runs when the writer calls read, so its errors
            // surface inside the writer call, still within this try block.
            const TTagsOutRead read = [&](const TTagOutVisitor& visit) {
                VisitRegisterTagsOut(table, pending, query, visit);
            };
            const auto now = std::chrono::system_clock::now();
            if (commandLine.Csv)
                WriteTagsOutCsv(read, now, out);
            else
                WriteTagsOutTable(read, now, out);
        } else {
            const TRegisterRowsRead read = [&](const THandRowVisitor& visit) {
                VisitRegisterRows(table, pending, query, visit);
            };
            if (commandLine.Csv)
                WriteRegisterCsv(read, out);
            else
                WriteRegisterTable(read, out);
        }
    } catch (const std::runtime_error& error) {
        // The database's own words may carry anything: printed visible, as every message.
        PrintLine(err, "kx720hand: " + Format(Tr("the hand register cannot be read: %1"), error.what()));
        return 1;
    }
    return 0;
}
