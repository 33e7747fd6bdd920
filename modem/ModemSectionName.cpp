/*
 * Builds a section name by putting "Modem - " in front unless the name already starts, case
 * ignored, with a route kind, and escapes brackets; "COM3" gives "Modem - COM3", while "SMPP -
 * [x]" gives "SMPP - \x5Bx\x5D".
 */
#include "modem/ModemSectionName.h"

#include "config/Text.h"

namespace tarv {

std::string ModemSectionName(std::string_view name) {
    constexpr std::string_view kRouteKinds[] = {"SMPP - ", "HTTP - ", "UCP - ", "CIMD - ", "TarvSMSModem - "};
    bool routed = false;
    for (std::string_view kind : kRouteKinds)
        routed = routed || FindNoCase(name.substr(0, kind.size()), kind) == 0;
    std::string section = routed ? "" : "Modem - ";
    for (char c : name) {
        if (c == '[')
            section += "\\x5B";
        else if (c == ']')
            section += "\\x5D";
        else
            section += c;
    }
    return section;
}

} // namespace tarv
