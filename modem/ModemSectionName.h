#pragma once
// The SMSGW.INI section of a modem or route.

#include <string>
#include <string_view>

namespace tarv {

// "Modem - " + name unless the name already begins (ignoring case) with a route kind ("SMPP - ",
// "HTTP - ", "UCP - ", "CIMD - ", "TarvSMSModem - "); "[" and "]" are written as "\x5B" and "\x5D",
// since a section name cannot hold brackets.
std::string ModemSectionName(std::string_view name);

} // namespace tarv
