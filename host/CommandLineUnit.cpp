#include "host/CommandLineUnit.h"

#include "common/TranslationUnit.h"

#include <stdexcept>
#include <string_view>

namespace {

constexpr std::string_view DataDirOption = "--data-dir";

std::string DirectoryWithSeparator(std::string_view directory)
{
    if (directory.empty())
        throw std::invalid_argument(Tr("--data-dir needs a directory"));
    std::string result(directory);
    if (result.back() != '/')
        result += '/';
    return result;
}

}  // namespace

TCommandLine ParseCommandLine(int argc, const char* const* argv)
{
    TCommandLine commandLine;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--headless") {
            commandLine.Mode = TCommandLine::TMode::Headless;
        } else if (argument == "--check") {
            commandLine.Mode = TCommandLine::TMode::Check;
        } else if (argument == "--user-data-dir") {
            commandLine.UserDataDir = true;
        } else if (argument == "--help" || argument == "-h") {
            return {TCommandLine::TMode::Help, {}};
        } else if (argument == "--version") {
            return {TCommandLine::TMode::Version, {}};
        } else if (argument == DataDirOption) {
            if (i + 1 >= argc)
                throw std::invalid_argument(Tr("--data-dir needs a directory"));
            commandLine.DataDir = DirectoryWithSeparator(argv[++i]);
        } else if (argument.starts_with(std::string(DataDirOption) + "=")) {
            commandLine.DataDir = DirectoryWithSeparator(argument.substr(DataDirOption.size() + 1));
        } else {
            throw std::invalid_argument(Format(Tr("unknown argument: %1"), argument));
        }
    }
    if (commandLine.UserDataDir && !commandLine.DataDir.empty())
        throw std::invalid_argument(Tr("--data-dir and --user-data-dir exclude each other"));
    return commandLine;
}

std::string UsageText()
{
    return Tr("Usage: kx720hand [--headless | --check] [--data-dir DIR | --user-data-dir]\n"
              "       kx720hand --help | --version\n"
              "\n"
              "  --headless       serve requests without a window; stop with SIGINT or SIGTERM\n"
              "                   (without it the window opens when a display is there; exit\n"
              "                   code 3 when the window's package kx720hand-desk is missing)\n"
              "  --check          check options, data directory, record store, port and reader,\n"
              "                   print what is wrong, exit 0 when all is well and 1 otherwise\n"
              "  --data-dir DIR   directory of Option.ini and the day log files\n"
              "                   (default: the directory of the executable)\n"
              "  --user-data-dir  the user's own data directory, $XDG_DATA_HOME/kx720hand or\n"
              "                   ~/.local/share/kx720hand, created when missing\n"
              "  --help           show this text\n"
              "  --version        show the program version\n");
}
