/*
 * Turns argv into a TCommandLine in one pass from left to right, then checks which options may
 * stand together. The helpers check each value and bring it into its stored form before it reaches
 * a field. What cannot be used ends in std::invalid_argument, so a caller gets a complete result
 * or none. Help and version leave the pass early and skip the checks after it.
 */
#include "host/CommandLineUnit.h"

#include "common/TranslationUnit.h"
#include "register/HandRegisterQueryUnit.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <chrono>
#include <stdexcept>
#include <string_view>

namespace {

constexpr std::string_view DataDirOption = "--data-dir";

// The value of "--name VALUE" or "--name=VALUE" at argv[i] (moving i past it), or false for another argument.
bool OptionValue(std::string_view name, int argc, const char* const* argv, int& i, std::string& value)
{
    const std::string_view argument = argv[i];
    // An exact match takes the next argument whatever it looks like: "--since --csv" gives the
    // value "--csv", which is left to the caller's check.
    if (argument == name) {
        // Must come before the read of argv[i + 1]: after the last argument argv holds a null
        // pointer, from which no string can be made.
        if (i + 1 >= argc)
            throw std::invalid_argument(Format(Tr("%1 needs a value"), name));
        // i is the caller's loop counter, so the loop goes on behind the value instead of reading
        // it as an argument.
        value = argv[++i];
        return true;
    }
    // The size test keeps argument[name.size()] in range, and the '=' keeps "--handy=1" from
    // passing as "--hand". For "--since=2024-01-31" the name has 7 characters and the value starts
    // at index 8; "--since=" gives an empty value.
    if (argument.size() > name.size() && argument.starts_with(name) && argument[name.size()] == '=') {
        value = argument.substr(name.size() + 1);
        return true;
    }
    // i and value are untouched here, so the caller can try the same argument against the next
    // name.
    return false;
}

std::string CheckedDate(const std::string& text)
{
    if (IsRegisterDay(text))
        return text;
    throw std::invalid_argument(Format(Tr("--since needs a date yyyy-mm-dd: %1"), text));
}

std::string CheckedHandNo(const std::string& text)
{
    // Keeps the form that RegisterHandNo returns, not the text as typed.
    if (const std::optional<std::string> handNo = RegisterHandNo(text))
        return *handNo;
    throw std::invalid_argument(Format(Tr("--hand needs eight hexadecimal digits: %1"), text));
}

std::string DirectoryWithSeparator(std::string_view directory)
{
    // Reached with "--data-dir=". An empty DataDir means "not given", so letting it through would
    // hide the mistake, and back() below needs at least one character.
    if (directory.empty())
        throw std::invalid_argument(Tr("--data-dir needs a directory"));
    std::string result(directory);
    // File names are appended to the directory without a separator: "/srv/a" becomes "/srv/a/",
    // while "/srv/a/" stays as it is.
    if (result.back() != '/')
        result += '/';
    return result;
}

// --help and --version: the other arguments do not count.
TCommandLine ModeAlone(TCommandLine::TMode mode)
{
    // Starts from a fresh object, so that options read before --help or --version are dropped.
    TCommandLine commandLine;
    commandLine.Mode = mode;
    return commandLine;
}

}  // namespace

TCommandLine ParseCommandLine(int argc, const char* const* argv)
{
    TCommandLine commandLine;
    // Remembers that --since, --hand or --csv occurred, for the check after the loop, when the
    // mode is known.
    bool registerOptions = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        std::string value;
        if (OptionValue("--since", argc, argv, i, value)) {
            commandLine.Since = CheckedDate(value);
            registerOptions = true;
        } else if (OptionValue("--hand", argc, argv, i, value)) {
            commandLine.HandNo = CheckedHandNo(value);
            registerOptions = true;
        } else if (argument == "--csv") {
            commandLine.Csv = true;
            registerOptions = true;
        } else if (argument == "--tags-out") {
            // Each mode argument overwrites the one before, so the last one counts: "--headless
            // --check" ends as Check.
            commandLine.Mode = TCommandLine::TMode::TagsOut;
        } else if (argument == "--register") {
            commandLine.Mode = TCommandLine::TMode::Register;
        } else if (argument == "--headless") {
            commandLine.Mode = TCommandLine::TMode::Headless;
        } else if (argument == "--check") {
            commandLine.Mode = TCommandLine::TMode::Check;
        } else if (argument == "--list-readers") {
            commandLine.Mode = TCommandLine::TMode::ListReaders;
        } else if (argument == "--user-data-dir") {
            commandLine.UserDataDir = true;
        } else if (argument == "--help" || argument == "-h") {
            // Returns at once: arguments behind it are not looked at, but a wrong one in front of
            // it has already thrown.
            return ModeAlone(TCommandLine::TMode::Help);
        } else if (argument == "--version") {
            return ModeAlone(TCommandLine::TMode::Version);
        } else if (argument == DataDirOption) {
            if (i + 1 >= argc)
                throw std::invalid_argument(Tr("--data-dir needs a directory"));
            commandLine.DataDir = DirectoryWithSeparator(argv[++i]);
        } else if (argument.starts_with(std::string(DataDirOption) + "=")) {
            // The name has 10 characters, so the value of "--data-dir=/srv/a" starts at index 11,
            // behind the '='.
            commandLine.DataDir = DirectoryWithSeparator(argument.substr(DataDirOption.size() + 1));
        } else {
            throw std::invalid_argument(Format(Tr("unknown argument: %1"), argument));
        }
    }
    // DirectoryWithSeparator never returns an empty string, so a DataDir that is not empty means
    // the option was given.
    if (commandLine.UserDataDir && !commandLine.DataDir.empty())
        throw std::invalid_argument(Tr("--data-dir and --user-data-dir exclude each other"));
    const bool listing =
        commandLine.Mode == TCommandLine::TMode::TagsOut || commandLine.Mode == TCommandLine::TMode::Register;
    // Checked only after the loop, so that "--csv --register" is as good as "--register --csv".
    if (registerOptions && !listing)
        throw std::invalid_argument(Tr("--since, --hand and --csv go with --tags-out or --register"));
    // A HandNo has also set registerOptions, so the check above has left only the two listing
    // modes; this one refuses TagsOut.
    if (!commandLine.HandNo.empty() && commandLine.Mode != TCommandLine::TMode::Register)
        throw std::invalid_argument(Tr("--hand goes with --register"));
    return commandLine;
}

std::string UsageText()
{
    // The adjacent literals join into one string, so Tr gets the whole text as a single message.
    // Nothing ties it to ParseCommandLine: a new option has to be added in both places.
    return Tr("Usage: kx720hand [--headless | --check] [--data-dir DIR | --user-data-dir]\n"
              "       kx720hand --list-readers [--data-dir DIR | --user-data-dir]\n"
              "       kx720hand --tags-out [--since DATE] [--csv] [--data-dir DIR | --user-data-dir]\n"
              "       kx720hand --register [--since DATE] [--hand NUMBER] [--csv] [--data-dir DIR |\n"
              "                 --user-data-dir]\n"
              "       kx720hand --help | --version\n"
              "\n"
              "  --headless       serve requests without a window; stop with SIGINT or SIGTERM\n"
              "                   (without it the window opens when a display is there; exit\n"
              "                   code 3 when the window's package kx720hand-desk is missing)\n"
              "  --check          check options, data directory, record store, port and reader,\n"
              "                   print what is wrong, exit 0 when all is well and 1 otherwise\n"
              "  --list-readers   print each reader present: its names, its node and the\n"
              "                   instance that claims it (DIR, or a directory in DIR, whose\n"
              "                   Option.ini [Reader] Device names it), and exit\n"
              "  --data-dir DIR   directory of Option.ini and the day log files\n"
              "                   (default: the directory of the executable)\n"
              "  --user-data-dir  the user's own data directory, $XDG_DATA_HOME/kx720hand or\n"
              "                   ~/.local/share/kx720hand, created when missing\n"
              "  --tags-out       print the hand tags issued and not erased (number, issued\n"
              "                   at, desk, peer, how long out) and exit; works while the\n"
              "                   server runs\n"
              "  --register       print the hand register: one row per hand operation\n"
              "  --since DATE     only rows (tags issued) on or after DATE, yyyy-mm-dd\n"
              "  --hand NUMBER    only the rows of the tag NUMBER (eight hexadecimal digits)\n"
              "  --csv            print CSV instead of a table\n"
              "  --help           show this text\n"
              "  --version        show the program version\n");
}
