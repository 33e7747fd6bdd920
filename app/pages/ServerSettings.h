#pragma once
// The server page's settings without the window: the web interface port of the SMS gateway
// service, its optional SMPP server port and the MMSC service's optional MM7/EAIF port, as the
// page shows them and as they are stored.

#include <string>

namespace tarv {

inline constexpr unsigned kDefaultWebPort = 8800;
inline constexpr unsigned long kHighestPort = 65535;

struct ServerSettings {
    std::string webPort; // the edit's text
    bool smppEnabled = false;
    std::string smppPort;
    bool mm7Enabled = false;
    std::string mm7Port;
};

// A port typed into an edit: its leading decimal number, or 0 when the text does not start with a
// number or the number is no TCP port (negative, or above 65535).
unsigned PortFromText(const std::string& text);

// The settings as the page loads them: a stored web port, or 8800; an optional port with its box
// checked when one is stored, else the box clear and the edit empty.
ServerSettings LoadServerSettings();

// Writes the settings in the order SMSGW.INI WebPort, SMPPPort, MMSC.INI WebPort: the web port
// always (8800 for one that reads as 0), an optional port only when its box is checked and it
// reads as a port, otherwise its key is removed.
void SaveServerSettings(const ServerSettings& settings);

} // namespace tarv
