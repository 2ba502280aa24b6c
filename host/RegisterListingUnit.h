#pragma once
#include <ostream>
#include <string>

#include "host/CommandLineUnit.h"

// --tags-out and --register: reads the hand register from the record store of dataDir's Option.ini
// (DbConnection, else Client.db in dataDir), read-only and beside a running server, together with the rows of
// the data directory's journal that the server answered and has not stored yet, and prints it to out row by row
// as the command line asks (a table or CSV). Returns the exit code: 0, or 1 with the reason on err when the
// store cannot be read.
int RunRegisterListing(const TCommandLine& commandLine, const std::string& dataDir, std::ostream& out,
                       std::ostream& err);
