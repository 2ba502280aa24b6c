#include "register/HandRegisterRejectsUnit.h"

#include <chrono>
#include <utility>

#include "common/LocalTimeUnit.h"
#include "common/OwnFileUnit.h"
#include "register/HandRegisterJournalUnit.h"

namespace {

// The reason on one line, so that the row's line after it stays a line of its own.
std::string OneLine(std::string text)
{
    for (char& c : text)
        if (c == '\n' || c == '\r')
            c = ' ';
    return text;
}

}  // namespace

THandRegisterRejects::THandRegisterRejects(std::string fileName)
    : FFileName(std::move(fileName))
{
}

std::string THandRegisterRejects::FileFor(const std::string& journalFileName)
{
    return journalFileName + ".rejected";
}

bool THandRegisterRejects::Add(const THandRegisterEntry& entry, const std::string& reason)
{
    const std::string lines = "# " + LocalTimeText(std::chrono::system_clock::now()) + " " + OneLine(reason) + "\n" +
                              THandRegisterJournal::Line(entry);
    // Only a regular file of the data directory; a link or a FIFO in its place is refused without blocking.
    TOwnFile file = OpenRegularFile(FFileName, TOpenFor::Appending, 0600);
    return file.File.IsOpen() && file.Opened.Size + lines.size() <= MaxBytes && !file.File.WriteOnce(lines);
}
