/*
 * Turns a line of text into calls on the virtual reader and the outcome into the text to print.
 * Execute splits the line into words and picks a branch by the first word and, for most commands,
 * the number of arguments; small parsers then check the values. A branch calls the reader after
 * its values have parsed, so a line refused for a bad value leaves the reader as it was. The one
 * piece of state kept here is the quit flag, which the loop feeding the lines has to check.
 */
#include "tools/virtual-reader/ControlChannel.h"

#include <charconv>
#include <optional>
#include <sstream>
#include <vector>

#include "reader/shared/HexText.h"

namespace kx720 {

namespace {

constexpr const char* HelpText =
    "commands:\n"
    "  place TAGID [hand=HEX8] [type=HEX8] [key=HEX8] [trace=HEX8] [4100=HEX10] [tm=HEX16]\n"
    "  remove\n"
    "  remove after CODE   take the tag away once the next command CODE (2 hex digits) is answered\n"
    "  block N HEX8\n"
    "  silent on|off\n"
    "  status N [CODE]     answer the next command (CODE: the next one with that code) with status N (0-255)\n"
    "                      and do not carry it out\n"
    "  echo E [CODE]       the same with the echo E (2 hex digits) in its reply, as for another command\n"
    "  delay MS      delay every reply by MS milliseconds\n"
    "  show\n"
    "  quit";

// A whole decimal number in [0, limit]; false for anything else.
bool ParseNumber(const std::string& text, int limit, int& value)
{
    const char* end = text.data() + text.size();
    // from_chars skips no spaces and takes no plus sign, and stop == end refuses trailing text
    // such as "12x". Empty or overflowing text comes back as an error. With limit 255, "300"
    // leaves 300 in value although the result is false, so callers must not use value then.
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    return error == std::errc() && stop == end && value >= 0 && value <= limit;
}

// "name=HEX" into the matching field of tag; false for an unknown name or a malformed value.
bool ParseTagField(const std::string& word, VirtualTag& tag)
{
    const size_t equals = word.find('=');
    if (equals == std::string::npos)
        return false;
    // Splits at the first equals sign: "hand=0000FF00" gives the name "hand" and the value
    // "0000FF00". When a field is given twice, the later one overwrites the earlier.
    const std::string name = word.substr(0, equals), value = word.substr(equals + 1);
    if (name == "hand")
        return ParseHexBytes(value, tag.handData);
    if (name == "type")
        return ParseHexBytes(value, tag.handType);
    if (name == "key")
        return ParseHexBytes(value, tag.key);
    if (name == "trace")
        return ParseHexBytes(value, tag.trace);
    if (name == "4100")
        return ParseHexBytes(value, tag.id4100);
    if (name == "tm")
        return ParseHexBytes(value, tag.tmId);
    return false;
}

// The command code after the first argument, when there is one; false when it is not 2 hex digits.
bool ParseOnlyCode(const std::vector<std::string>& args, std::optional<uint8_t>& onlyCode)
{
    // Without a code onlyCode stays empty, which the reader takes as any command.
    if (args.size() < 2)
        return true;
    std::array<uint8_t, 1> code{};
    if (!ParseHexBytes(args[1], code))
        return false;
    onlyCode = code[0];
    return true;
}

// One line for the tag, then one for each block that is not all zeros, so a block written with
// zeros does not show.
std::string Describe(const VirtualTag& tag)
{
    std::ostringstream text;
    text << "tag " << HexText(tag.tagId) << " hand " << HexText(tag.handData) << " type " << HexText(tag.handType)
         << " key " << HexText(tag.key) << " trace " << HexText(tag.trace) << " 4100 " << HexText(tag.id4100) << " tm "
         << HexText(tag.tmId);
    // The int cast makes the mode print as a number; a uint8_t would go to the stream as a
    // character.
    if (tag.issueMode)
        text << " issued mode " << int(tag.issueMode) << ' ' << HexText(tag.issueData);
    else
        text << " not issued";
    for (size_t block = 0; block < tag.blocks.size(); ++block)
        if (tag.blocks[block] != std::array<uint8_t, 4>{})
            text << "\nblock " << block << ' ' << HexText(tag.blocks[block]);
    return text.str();
}

}  // namespace

ControlChannel::ControlChannel(VirtualReader& reader)
    : FReader(reader)
{
}

// A known command with the wrong number of arguments matches no branch and ends at the
// unknown-command answer, as "remove now" does. The words help and quit ignore what follows them.
std::string ControlChannel::Execute(const std::string& line)
{
    std::istringstream words(line);
    std::string command;
    // A blank line gives an empty answer, for which the caller prints nothing.
    if (!(words >> command))
        return "";
    std::vector<std::string> args;
    for (std::string word; words >> word;)
        args.push_back(word);

    if (command == "help")
        return HelpText;
    if (command == "quit") {
        FQuit = true;
        return "ok";
    }
    if (command == "place" && !args.empty()) {
        // Starts from the defaults, so fields not named get those and all blocks are zero; nothing
        // carries over from the tag placed before.
        VirtualTag tag;
        if (!ParseHexBytes(args[0], tag.tagId))
            return "error: the tag id takes 8 hexadecimal digits";
        for (size_t i = 1; i < args.size(); ++i)
            if (!ParseTagField(args[i], tag))
                return "error: bad field " + args[i];
        // Reached once every field has parsed: a bad field leaves the earlier tag on the reader.
        FReader.PlaceTag(tag);
        return "ok";
    }
    if (command == "remove" && args.empty()) {
        FReader.RemoveTag();
        return "ok";
    }
    if (command == "remove" && args.size() == 2 && args[0] == "after") {
        std::array<uint8_t, 1> code{};
        if (!ParseHexBytes(args[1], code))
            return "error: remove after takes a command code of 2 hexadecimal digits";
        FReader.RemoveTagAfter(code[0]);
        return "ok";
    }
    if (command == "block" && args.size() == 2) {
        int number = 0;
        std::array<uint8_t, 4> data{};
        if (!ParseNumber(args[0], 255, number) || !ParseHexBytes(args[1], data))
            return "error: block takes a number 0-255 and 8 hexadecimal digits";
        // Carries the outcome out of the lambda, whose own return leaves only the lambda.
        bool written = false;
        // The tag is read, changed and put back inside one EditModel call, so no host's command
        // can run in between and have its write lost.
        FReader.EditModel([&](CardModel& model) {
            if (!model.Tag())
                return;
            // Tag() gives read-only access, hence the copy. The index is in range, as number was
            // checked against 255 and there are 256 blocks.
            VirtualTag tag = *model.Tag();
            tag.blocks[number] = data;
            model.PlaceTag(tag);
            written = true;
        });
        return written ? "ok" : "error: no tag on the reader";
    }
    if (command == "silent" && args.size() == 1 && (args[0] == "on" || args[0] == "off")) {
        FReader.SetSilent(args[0] == "on");
        return "ok";
    }
    if (command == "status" && (args.size() == 1 || args.size() == 2)) {
        int status = 0;
        std::optional<uint8_t> onlyCode;
        if (!ParseNumber(args[0], 255, status) || !ParseOnlyCode(args, onlyCode))
            return "error: status takes a number 0-255 and an optional command code of 2 hexadecimal digits";
        // The cast loses nothing, as ParseNumber has limited status to 0-255.
        FReader.AnswerNextWithStatus(static_cast<uint8_t>(status), onlyCode);
        return "ok";
    }
    if (command == "echo" && (args.size() == 1 || args.size() == 2)) {
        std::array<uint8_t, 1> echo{};
        std::optional<uint8_t> onlyCode;
        if (!ParseHexBytes(args[0], echo) || !ParseOnlyCode(args, onlyCode))
            return "error: echo takes 2 hexadecimal digits and an optional command code of 2 hexadecimal digits";
        FReader.AnswerNextWithEcho(echo[0], onlyCode);
        return "ok";
    }
    if (command == "delay" && args.size() == 1) {
        int milliseconds = 0;
        // The limit of 600000 milliseconds is ten minutes.
        if (!ParseNumber(args[0], 600000, milliseconds))
            return "error: delay takes milliseconds 0-600000";
        FReader.SetReplyDelayMs(milliseconds);
        return "ok";
    }
    if (command == "show" && args.empty()) {
        // A copy, so the text is built without holding up the server thread.
        const std::optional<VirtualTag> tag = FReader.Tag();
        return tag ? Describe(*tag) : "no tag";
    }
    return "error: unknown command (try help)";
}

}  // namespace kx720
