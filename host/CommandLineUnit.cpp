#include "host/CommandLineUnit.h"

#include <stdexcept>
#include <string_view>

namespace {

constexpr std::string_view DataDirOption = "--data-dir";

std::string DirectoryWithSeparator(std::string_view directory)
{
    if (directory.empty())
        throw std::invalid_argument("--data-dir needs a directory");
    std::string result(directory);
    if (result.back() != '/')
        result += '/';
    return result;
}

} // namespace

TCommandLine ParseCommandLine(int argc, const char* const* argv)
{
    TCommandLine commandLine;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--headless") {
            commandLine.Mode = TCommandLine::TMode::Headless;
        } else if (argument == "--help" || argument == "-h") {
            return {TCommandLine::TMode::Help, {}};
        } else if (argument == "--version") {
            return {TCommandLine::TMode::Version, {}};
        } else if (argument == DataDirOption) {
            if (i + 1 >= argc)
                throw std::invalid_argument("--data-dir needs a directory");
            commandLine.DataDir = DirectoryWithSeparator(argv[++i]);
        } else if (argument.starts_with(std::string(DataDirOption) + "=")) {
            commandLine.DataDir = DirectoryWithSeparator(argument.substr(DataDirOption.size() + 1));
        } else {
            throw std::invalid_argument("unknown argument: " + std::string(argument));
        }
    }
    return commandLine;
}

std::string UsageText()
{
    return "Usage: kx720hand [--headless] [--data-dir DIR]\n"
           "       kx720hand --help | --version\n"
           "\n"
           "  --headless      serve requests without a window; stop with SIGINT or SIGTERM\n"
           "                  (without it the window opens when a display is there)\n"
           "  --data-dir DIR  directory of Option.ini and the day log files\n"
           "                  (default: the directory of the executable)\n"
           "  --help          show this text\n"
           "  --version       show the program version\n";
}
