/*
 * Escapes a message line by line, so that its own line feeds survive while other controls are made
 * visible.
 */
#include "common/VisibleMessageUnit.h"

#include <ostream>

#include "common/VisibleTextUnit.h"

std::string VisibleMessage(std::string_view text)
{
    std::string visible;
    for (;;) {
        // On the last line npos makes substr take the rest.
        const size_t lineEnd = text.find('\n');
        AppendVisibleText(visible, text.substr(0, lineEnd), "\t");
        if (lineEnd == std::string_view::npos)
            return visible;
        visible += "\n\t";
        text.remove_prefix(lineEnd + 1);
    }
}

void PrintLine(std::ostream& out, std::string_view text)
{
    out << VisibleMessage(text) << '\n';
}
