#include <iostream>
#include <stdexcept>

#include "common/ExecutableDirectoryUnit.h"
#include "common/TranslationUnit.h"
#include "common/VisibleMessageUnit.h"
#include "host/CommandLineUnit.h"
#include "host/DataDirectoryAccessUnit.h"
#include "host/DataDirectoryDefaultUnit.h"
#include "host/HeadlessHostUnit.h"
#include "host/InstallationCheckUnit.h"
#include "host/ReaderListingUnit.h"
#include "host/RegisterListingUnit.h"
#include "host/WindowPlugInUnit.h"

namespace {

// UserDataDir wins over a DataDir given as well; with neither, the executable's directory serves.
// A reported problem is thrown as runtime_error, which main turns into exit code 1.
std::string DataDirectoryOf(const TCommandLine& commandLine)
{
    if (commandLine.UserDataDir)
        return UserDataDirectory();
    if (!commandLine.DataDir.empty()) {
        if (const std::string problem = DataDirectoryProblem(commandLine.DataDir); !problem.empty())
            throw std::runtime_error(problem);
        return commandLine.DataDir;
    }
    const std::string executableDir = ExecutableDirectory();
    if (const std::string problem = ExecutableDirectoryProblem(executableDir); !problem.empty())
        throw std::runtime_error(problem);
    return executableDir;
}

}  // namespace

int main(int argc, char** argv)
{
    InitTranslation();
    TCommandLine commandLine;
    try {
        commandLine = ParseCommandLine(argc, argv);
    } catch (const std::invalid_argument& error) {
        PrintLine(std::cerr, std::string("kx720hand: ") + error.what());
        std::cerr << UsageText();
        return 2;
    }
    switch (commandLine.Mode) {
    case TCommandLine::TMode::Help:
        std::cout << UsageText();
        return 0;
    case TCommandLine::TMode::Version:
        std::cout << "kx720hand " << KX720_VERSION << '\n';
        return 0;
    default:
        break;
    }
    std::string dataDir;
    try {
        dataDir = DataDirectoryOf(commandLine);
    } catch (const std::runtime_error& error) {
        PrintLine(std::cerr, std::string("kx720hand: ") + error.what());
        return 1;
    }
    switch (commandLine.Mode) {
    case TCommandLine::TMode::Check:
        return RunCheck(dataDir, std::cout);
    case TCommandLine::TMode::ListReaders:
        return RunReaderListing(dataDir, std::cout);
    case TCommandLine::TMode::TagsOut:
    case TCommandLine::TMode::Register:
        return RunRegisterListing(commandLine, dataDir, std::cout, std::cerr);
    case TCommandLine::TMode::Headless:
        return RunHeadless(dataDir, std::cout, std::cerr);
    default:
        break;
    }
    if (!DisplayAvailable())
        return RunHeadless(dataDir, std::cout, std::cerr);
    return RunWindowPlugIn(WindowPlugInPath(ExecutableDirectory(), KX720_WINDOW_PLUGIN_DIR), dataDir, argc, argv,
                           std::cerr);
}
