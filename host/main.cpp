#include <iostream>
#include <stdexcept>

#include "host/ApplicationUnit.h"
#include "host/CommandLineUnit.h"
#include "host/HeadlessHostUnit.h"
#include "host/MainFormUnit.h"

int main(int argc, char** argv)
{
    TCommandLine commandLine;
    try {
        commandLine = ParseCommandLine(argc, argv);
    } catch (const std::invalid_argument& error) {
        std::cerr << "kx720hand: " << error.what() << '\n' << UsageText();
        return 2;
    }
    const std::string dataDir = commandLine.DataDir.empty() ? ExecutableDirectory() : commandLine.DataDir;
    switch (commandLine.Mode) {
    case TCommandLine::TMode::Help:
        std::cout << UsageText();
        return 0;
    case TCommandLine::TMode::Version:
        std::cout << "kx720hand " << KX720_VERSION << '\n';
        return 0;
    case TCommandLine::TMode::Headless:
        return RunHeadless(dataDir, std::cout, std::cerr);
    case TCommandLine::TMode::Window:
        break;
    }
    if (!DisplayAvailable())
        return RunHeadless(dataDir, std::cout, std::cerr);
    return RunWindowed(dataDir, argc, argv);
}
