// kx720-pms: one hand request over TCP, zero-terminated as the PMS sends it; the answer's fields on
// standard output and an exit code a monitoring script can act on.
#include <pugixml.hpp>

#include <iostream>
#include <sstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "tools/pms-client/AnswerUnit.h"
#include "tools/pms-client/ArgumentsUnit.h"
#include "tools/pms-client/ExchangeUnit.h"

#include "common/TranslationUnit.h"
#include "common/VisibleMessageUnit.h"

namespace {

constexpr int ExitSuccess = 0;   // ResultCode 200
constexpr int ExitFailure = 1;   // any other ResultCode: the tag or the guest, or a reason not given
constexpr int ExitNoAnswer = 2;  // refused, timed out, closed without an answer or before its end, too large,
                                 // or not an answer
constexpr int ExitUsage = 2;
constexpr int ExitReaderFault = 3;  // another ResultCode whose reason is the reader's or the server's

// The request as the PMS sends it, with its zero byte; the RequestID escaped as XML.
std::string RequestText(const TArguments& arguments)
{
    pugi::xml_document document;
    pugi::xml_node root = document.append_child("Request");
    root.append_attribute("type") = arguments.RequestType.c_str();
    if (!arguments.RequestId.empty())
        root.append_child("RequestID").text() = arguments.RequestId.c_str();
    std::ostringstream text;
    document.save(text, "", pugi::format_raw | pugi::format_no_declaration);
    return text.str() + '\0';
}

}  // namespace

int main(int argc, char** argv)
{
    InitTranslation();
    if (argc == 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
        std::cout << UsageText();
        return ExitSuccess;
    }
    TArguments arguments;
    try {
        arguments = ParseArguments(argc, argv);
    } catch (const std::invalid_argument& error) {
        PrintLine(std::cerr, std::string("kx720-pms: ") + error.what());
        std::cerr << UsageText();
        return ExitUsage;
    }
    const std::string peer = "kx720-pms: " + arguments.Host + ":" + arguments.Port + ": ";
    const std::string request = RequestText(arguments);
    std::string firstResponse, response;
    for (int send = arguments.Repeat ? 2 : 1; send > 0; --send) {
        firstResponse = response;
        try {
            TExchange exchange(arguments);
            exchange.Send(request);
            response = exchange.Receive();
        } catch (const TNoAnswer& error) {
            PrintLine(std::cerr, peer + error.what());
            return ExitNoAnswer;
        }
    }
    if (arguments.Raw && !response.empty())
        PrintLine(std::cout, response);
    const std::optional<TAnswer> answer = ParseAnswer(response);
    if (!answer) {
        PrintLine(std::cerr, peer + (response.empty() ? Tr("the server closed the connection without an answer")
                                                      : Tr("the answer is no hand response")));
        return ExitNoAnswer;
    }
    if (!arguments.Raw)
        std::cout << AnswerLines(*answer);
    if (arguments.Repeat)
        PrintLine(std::cout, Remembered(firstResponse, response, *answer)
                                 ? Tr("the repeat got the first answer, remembered by the server")
                                 : Tr("the repeat was carried out anew (the server remembers no answer for it)"));
    if (answer->ResultCode == "200")
        return ExitSuccess;
    return ReaderOrServerAtFault(*answer) ? ExitReaderFault : ExitFailure;
}
