// kx720-pms: one hand request over TCP, zero-terminated as the PMS sends it; the answer's fields on
// standard output and an exit code a monitoring script can act on.
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <pugixml.hpp>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <iostream>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace {

constexpr int ExitSuccess = 0;   // ResultCode 200
constexpr int ExitFailure = 1;   // any other ResultCode
constexpr int ExitNoAnswer = 2;  // refused, timed out, closed without an answer, or not an answer
constexpr int ExitUsage = 2;

using Clock = std::chrono::steady_clock;

struct TArguments {
    std::string RequestType;
    std::string Host = "127.0.0.1";
    std::string Port = "8886";
    int TimeoutSeconds = 30;
    bool Raw = false;
};

const std::map<std::string_view, std::string> RequestTypes = {
    {"issue", "IssueHand"}, {"read", "ReadHand"}, {"erase", "EraseHand"}};

std::string UsageText()
{
    return "Usage: kx720-pms issue|read|erase [--host H] [--port P] [--timeout S] [--raw]\n"
           "\n"
           "Sends one IssueHand, ReadHand or EraseHand request to the hand interface and prints\n"
           "ResultCode, ResultMessage and HandNo (with --raw: the response as received).\n"
           "  --host H     server address (default 127.0.0.1)\n"
           "  --port P     hand port (default 8886)\n"
           "  --timeout S  seconds to wait for the whole exchange (default 30)\n"
           "Exit code: 0 ResultCode 200, 1 another ResultCode, 2 no answer (refused, timed out,\n"
           "closed without answering) or a usage error.\n";
}

int PositiveNumber(const std::string& option, const std::string& text)
{
    std::size_t used = 0;
    int value = 0;
    try {
        value = std::stoi(text, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    if (used != text.size() || value <= 0)
        throw std::invalid_argument(option + " needs a positive whole number, not '" + text + "'");
    return value;
}

TArguments ParseArguments(int argc, char** argv)
{
    TArguments arguments;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                throw std::invalid_argument(argument + " needs a value");
            return argv[++i];
        };
        if (argument == "--host")
            arguments.Host = value();
        else if (argument == "--port")
            arguments.Port = std::to_string(PositiveNumber(argument, value()));
        else if (argument == "--timeout")
            arguments.TimeoutSeconds = PositiveNumber(argument, value());
        else if (argument == "--raw")
            arguments.Raw = true;
        else if (RequestTypes.count(argument) && arguments.RequestType.empty())
            arguments.RequestType = RequestTypes.at(argument);
        else
            throw std::invalid_argument("unknown argument: " + argument);
    }
    if (arguments.RequestType.empty())
        throw std::invalid_argument("say issue, read or erase");
    return arguments;
}

// Thrown when the server gives no answer; the text is the reason.
struct TNoAnswer : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// One connection to the server, every step within one time limit.
class TExchange {
public:
    explicit TExchange(const TArguments& arguments)
        : FDeadline(Clock::now() + std::chrono::seconds(arguments.TimeoutSeconds))
    {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* addresses = nullptr;
        if (const int error = ::getaddrinfo(arguments.Host.c_str(), arguments.Port.c_str(), &hints, &addresses))
            throw TNoAnswer(::gai_strerror(error));
        std::string reason;
        for (const addrinfo* address = addresses; address && FSocket < 0; address = address->ai_next)
            reason = Connect(*address);
        ::freeaddrinfo(addresses);
        if (FSocket < 0)
            throw TNoAnswer(reason);
    }
    ~TExchange()
    {
        if (FSocket >= 0)
            ::close(FSocket);
    }
    TExchange(const TExchange&) = delete;
    TExchange& operator=(const TExchange&) = delete;

    void Send(const std::string& bytes)
    {
        for (std::size_t sent = 0; sent < bytes.size();) {
            Wait(POLLOUT);
            const ssize_t count = ::send(FSocket, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (count < 0 && errno != EINTR && errno != EAGAIN)
                throw TNoAnswer(std::string("sending failed: ") + std::strerror(errno));
            if (count > 0)
                sent += static_cast<std::size_t>(count);
        }
    }

    // The bytes up to the zero byte, or all of them when the server closes first.
    std::string Receive()
    {
        std::string received;
        char buffer[4096];
        for (;;) {
            Wait(POLLIN);
            const ssize_t count = ::recv(FSocket, buffer, sizeof buffer, 0);
            if (count < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            if (count < 0)
                throw TNoAnswer(std::string("receiving failed: ") + std::strerror(errno));
            if (count == 0)
                return received;
            received.append(buffer, static_cast<std::size_t>(count));
            const std::size_t end = received.find('\0');
            if (end != std::string::npos)
                return received.substr(0, end);
        }
    }

private:
    // Connects FSocket to address; on failure leaves FSocket closed and returns the reason.
    std::string Connect(const addrinfo& address)
    {
        FSocket = ::socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, address.ai_protocol);
        if (FSocket < 0)
            return std::strerror(errno);
        int error = ::connect(FSocket, address.ai_addr, address.ai_addrlen) == 0 ? 0 : errno;
        if (error == EINPROGRESS) {
            error = ETIMEDOUT;
            if (Ready(POLLOUT)) {
                socklen_t length = sizeof error;
                ::getsockopt(FSocket, SOL_SOCKET, SO_ERROR, &error, &length);
            }
        }
        if (error == 0)
            return {};
        ::close(FSocket);
        FSocket = -1;
        return std::strerror(error);
    }

    // True once the socket is ready for events, false when the time is up first.
    bool Ready(short events)
    {
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(FDeadline - Clock::now());
            if (left.count() <= 0)
                return false;
            pollfd descriptor{FSocket, events, 0};
            const int ready = ::poll(&descriptor, 1, static_cast<int>(left.count()));
            if (ready > 0)
                return true;
            if (ready < 0 && errno != EINTR)
                throw TNoAnswer(std::strerror(errno));
        }
    }

    void Wait(short events)
    {
        if (!Ready(events))
            throw TNoAnswer("no answer within the time limit");
    }

    const Clock::time_point FDeadline;
    int FSocket = -1;
};

struct TAnswer {
    std::string ResultCode;
    std::string ResultMessage;
    std::string HandNo;
};

std::optional<TAnswer> ParseAnswer(const std::string& response)
{
    pugi::xml_document document;
    if (!document.load_buffer(response.data(), response.size(), pugi::parse_default, pugi::encoding_utf8))
        return std::nullopt;
    const pugi::xml_node root = document.document_element();
    if (!root.child("ResultCode"))
        return std::nullopt;
    return TAnswer{root.child_value("ResultCode"), root.child_value("ResultMessage"), root.child_value("HandNo")};
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::string_view(argv[1]) == "--help") {
        std::cout << UsageText();
        return ExitSuccess;
    }
    TArguments arguments;
    try {
        arguments = ParseArguments(argc, argv);
    } catch (const std::invalid_argument& error) {
        std::cerr << "kx720-pms: " << error.what() << '\n' << UsageText();
        return ExitUsage;
    }
    const std::string peer = "kx720-pms: " + arguments.Host + ":" + arguments.Port + ": ";
    std::string response;
    try {
        TExchange exchange(arguments);
        exchange.Send("<Request type=\"" + arguments.RequestType + "\"/>" + '\0');
        response = exchange.Receive();
    } catch (const TNoAnswer& error) {
        std::cerr << peer << error.what() << '\n';
        return ExitNoAnswer;
    }
    if (arguments.Raw && !response.empty())
        std::cout << response << '\n';
    const std::optional<TAnswer> answer = ParseAnswer(response);
    if (!answer) {
        std::cerr << peer
                  << (response.empty() ? "the server closed the connection without an answer"
                                       : "the answer is no hand response")
                  << '\n';
        return ExitNoAnswer;
    }
    if (!arguments.Raw)
        std::cout << "ResultCode: " << answer->ResultCode << '\n'
                  << "ResultMessage: " << answer->ResultMessage << '\n'
                  << "HandNo: " << answer->HandNo << '\n';
    return answer->ResultCode == "200" ? ExitSuccess : ExitFailure;
}
