/*
 * Converts between the server page's text fields and three INI keys: SMSGW WebPort and SMPPPort in
 * the SMS file, and MMSC WebPort in the MMSC file. Every stored or typed value goes through
 * PortFromText, so unreadable or out-of-range text becomes 0. For the optional ports, 0 means off
 * and their keys are removed, while the web port falls back to 8800 both when loading and when
 * saving.
 */
#include "app/pages/ServerSettings.h"

#include "config/Directories.h"
#include "config/Profile.h"
#include "config/Values.h"

namespace tarv {
namespace {

// At most 64 characters of a stored port value are read.
constexpr std::size_t kPortValueCapacity = 64;

unsigned StoredPort(const std::string& ini, const char* section, const char* key) {
    return PortFromText(ReadProfileString(ini, section, key, "", kPortValueCapacity));
}

void LoadOptional(const std::string& ini, const char* section, const char* key, bool& enabled,
                  std::string& text) {
    unsigned port = StoredPort(ini, section, key);
    // A stored "0", an empty value or non-numeric text all load as a cleared box with an empty
    // edit.
    enabled = port != 0;
    text = enabled ? FormatUnsigned(port) : std::string();
}

void SaveOptional(const std::string& ini, const char* section, const char* key, bool enabled,
                  const std::string& text) {
    unsigned port = PortFromText(text);
    // A checked box holding "abc" or "70000" deletes the key, so the next load shows the box
    // clear.
    if (enabled && port != 0)
        WriteProfileString(ini, section, key, FormatUnsigned(port));
    else
        DeleteProfileKey(ini, section, key);
}

} // namespace

unsigned PortFromText(const std::string& text) {
    // The C-style conversion (leading blanks, a sign, digits), stopped as soon as the number can
    // no longer be a port, so that no text wraps around into one.
    std::size_t i = 0;
    // Skips a space and the characters tab through carriage return, the same set isspace accepts
    // in the C locale.
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    // A minus sign gives 0 at once instead of a negated value.
    if (i < text.size() && text[i] == '-')
        return 0;
    if (i < text.size() && text[i] == '+')
        ++i;
    unsigned long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + static_cast<unsigned long>(text[i] - '0');
        // Checked after every digit, which keeps value below 655360 however many digits follow.
        // For "70000" the value goes 7, 70, 700, 7000, 70000, and 70000 exceeds 65535, so the
        // result is 0. "8080x" gives 8080, and empty text gives 0.
        if (value > kHighestPort)
            return 0;
    }
    return static_cast<unsigned>(value);
}

ServerSettings LoadServerSettings() {
    ServerSettings settings;
    std::string sms = SmsIniPath();
    unsigned web = StoredPort(sms, "SMSGW", "WebPort");
    // An absent, zero or unreadable WebPort shows as 8800.
    settings.webPort = FormatUnsigned(web != 0 ? web : kDefaultWebPort);
    LoadOptional(sms, "SMSGW", "SMPPPort", settings.smppEnabled, settings.smppPort);
    LoadOptional(MmscIniPath(), "MMSC", "WebPort", settings.mm7Enabled, settings.mm7Port);
    return settings;
}

void SaveServerSettings(const ServerSettings& settings) {
    std::string sms = SmsIniPath();
    unsigned web = PortFromText(settings.webPort);
    // Always written, so "0" or "x" typed into the edit stores 8800.
    WriteProfileString(sms, "SMSGW", "WebPort", FormatUnsigned(web != 0 ? web : kDefaultWebPort));
    SaveOptional(sms, "SMSGW", "SMPPPort", settings.smppEnabled, settings.smppPort);
    SaveOptional(MmscIniPath(), "MMSC", "WebPort", settings.mm7Enabled, settings.mm7Port);
}

} // namespace tarv
