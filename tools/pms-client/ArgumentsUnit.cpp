/*
 * Turns the command line into a TArguments and holds the usage text. ParseArguments walks the
 * arguments once, overwriting the defaults as options appear, and checks what depends on several
 * arguments after the walk. Bad input leaves as std::invalid_argument with a translated message,
 * which main prints before the usage text.
 */
#include "tools/pms-client/ArgumentsUnit.h"

#include <map>
#include <stdexcept>
#include <string_view>

#include "common/TranslationUnit.h"

namespace {

// The views used as keys point at string literals, which live as long as the program.
const std::map<std::string_view, std::string> RequestTypes = {
    {"issue", "IssueHand"}, {"read", "ReadHand"}, {"erase", "EraseHand"}};

int PositiveNumber(const std::string& option, const std::string& text)
{
    std::size_t used = 0;
    int value = 0;
    try {
        value = std::stoi(text, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    // stoi stops at the first character that is no digit, so "30s" gives 30 with used 2 against a
    // size of 3 and is refused. Empty or overflowing text throws above and leaves value at 0,
    // which the second test catches.
    if (used != text.size() || value <= 0)
        throw std::invalid_argument(Format(Tr("%1 needs a positive whole number, not '%2'"), option, text));
    return value;
}

}  // namespace

// The defaults shown are written out here, not taken from TArguments, so a default changed there
// must be changed here as well.
std::string UsageText()
{
    // TRANSLATORS: the options, ResultCode, ResultMessage and HandNo stay as they are.
    return Tr("Usage: kx720-pms issue|read|erase [--host H] [--port P] [--timeout S] [--raw]\n"
              "                [--request-id ID [--repeat]]\n"
              "\n"
              "Sends one IssueHand, ReadHand or EraseHand request to the hand interface and prints\n"
              "ResultCode, ResultMessage and HandNo, and Reason and ReasonText when the server gives them,\n"
              "control characters shown as escapes (\\x1B, \\u2028).\n"
              "  --host H     server address (default 127.0.0.1)\n"
              "  --port P     hand port (default 8886)\n"
              "  --timeout S  seconds to wait for the whole exchange (default 30)\n"
              "  --raw        print the response as received: raw bytes, control characters included,\n"
              "               so send it to a file or a pipe rather than a terminal\n"
              "  --request-id ID  send ID as the request's RequestID\n"
              "  --repeat     send the request once more after its answer, with the same RequestID, and\n"
              "               print the second answer and whether it was the first one remembered (from\n"
              "               AnsweredAt, which the server gives with DetailedAnswer and RepeatWindowSeconds)\n"
              "Exit code: 0 ResultCode 200, 1 another ResultCode (the tag or the guest, or no reason given),\n"
              "2 no answer (refused, timed out, closed without answering, a response over 64 KiB) or a usage\n"
              "error, 3 another ResultCode whose Reason is the reader's or the server's (no-reader, no-answer,\n"
              "reader-status, no-device).\n");
}

TArguments ParseArguments(int argc, char** argv)
{
    TArguments arguments;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        // Takes the following argument and moves i past it, so the loop doesn't read it again as
        // an option. It is taken whatever it looks like: "--host --raw" makes "--raw" the host.
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                throw std::invalid_argument(Format(Tr("%1 needs a value"), argument));
            return argv[++i];
        };
        // An option given twice keeps its last value. A second request type fails the empty() test
        // and ends as an unknown argument: in "issue read" the message names read.
        if (argument == "--host")
            arguments.Host = value();
        else if (argument == "--port")
            arguments.Port = std::to_string(PositiveNumber(argument, value()));
        else if (argument == "--timeout")
            arguments.TimeoutSeconds = PositiveNumber(argument, value());
        else if (argument == "--raw")
            arguments.Raw = true;
        else if (argument == "--request-id")
            arguments.RequestId = value();
        else if (argument == "--repeat")
            arguments.Repeat = true;
        else if (RequestTypes.count(argument) && arguments.RequestType.empty())
            arguments.RequestType = RequestTypes.at(argument);
        else
            throw std::invalid_argument(Format(Tr("unknown argument: %1"), argument));
    }
    if (arguments.RequestType.empty())
        throw std::invalid_argument(Tr("say issue, read or erase"));
    // Checked after the loop so that --repeat may come before --request-id. An ID given as ""
    // counts as none.
    if (arguments.Repeat && arguments.RequestId.empty())
        throw std::invalid_argument(Tr("--repeat needs --request-id"));
    return arguments;
}
