#pragma once
// What the gateway does with received messages, as the 2-way page shows it: the SMS and MMS
// choices (SMSGW.INI [SMSGW] and the route keys in the section of the modem [SMSGW] Modem1 names),
// the command character set and local PHP processing. No window here; the page moves the values
// in and out and applies the enabling rule given below.

#include <string>
#include <string_view>
#include <vector>

namespace tarv {

inline constexpr const char kDefaultCharsetEntry[] = "(default)";
inline constexpr const char kDefaultReceiveCharset[] = "utf-8";
inline constexpr const char kPhpNotAvailable[] = "PHP support not available, unable to locate php-cgi";
inline constexpr const char kNoLocalUser[] = "Please select a local user account to receive messages";
inline constexpr const char kMm7NotConfigured[] = "MM7 Settings must be configured";
// The path under the gateway's web port where the scripts of the PHP directory are served.
inline constexpr const char kPhpWebPath[] = "/php/";

enum class SmsRoute { LocalUser, CommandProcessor };
enum class MmsRoute { MmsIn, TwoWay, Mm7, Email, Upload };

struct ReceiveSettings {
    bool processSms = false;
    bool processMms = false;
    SmsRoute smsRoute = SmsRoute::CommandProcessor;
    std::string localUser; // empty: the empty entry
    std::string charset = kDefaultCharsetEntry;
    MmsRoute mmsRoute = MmsRoute::MmsIn;
    std::string emailAddress;
    std::string uploadUrl;
    bool uploadShown = false; // the upload choice is offered only when a stored URL chose it
    bool phpEnable = false;
    bool phpAllowRemote = false;
};

// [SMSGW] Modem1; empty when no modem is configured (the route keys are then left alone).
std::string ConfiguredModem();
// The route section: ModemSectionName of Modem1 (empty without a modem).
std::string RouteSection();

// The settings as stored. users: the user list's names (without the empty entry); charsets: the
// character-set list (with "(default)"). A RouteLocal not in users is not chosen. PHP reads as
// off when php-cgi cannot be located.
ReceiveSettings LoadReceiveSettings(const std::vector<std::string>& users,
                                    const std::vector<std::string>& charsets);

// Writes the settings. An upload URL without "://" gets "http://" in front; the URL as stored is
// returned so that the field can show it.
std::string SaveReceiveSettings(const ReceiveSettings& settings);

// Which controls are enabled for the ticked choices.
struct ReceiveEnabling {
    bool smsChoices = false; // the two SMS choices and "Process received MMS Messages"
    bool userList = false;
    bool keywordControls = false; // label, list, Add, Edit, Remove, character set
    bool mmsChoices = false;
    bool configure = false;
    bool emailField = false;
    bool uploadField = false;
};
ReceiveEnabling EnablingFor(const ReceiveSettings& settings);

// The check on leaving the page: empty when it may be left, else the message (focus on the user
// list for kNoLocalUser, on "Configure" for kMm7NotConfigured).
std::string CheckLeavingReceivePage(const ReceiveSettings& settings);

// The names of the accounts in the user file that accept received messages, sorted (ignoring
// case). Empty when the user file cannot be opened.
std::vector<std::string> ReceivingUsers();

// "(default)" followed by the character sets the C library's iconv converts, under the names an
// administrator expects, each set once.
std::vector<std::string> ReceiveCharsets();

// Where php-cgi is looked for; LocatePhpCgi() uses the process's PHPRC and PATH and the
// directories a Debian system installs it to.
struct PhpCgiSearch {
    std::string phprc;
    std::string path;
    std::vector<std::string> systemDirectories;
};
PhpCgiSearch ProcessPhpCgiSearch();

// Finds php-cgi: [SMSGW] PHP-CGI.EXE when that file exists (a stale value is deleted), else in
// PHPRC, the PATH elements in order, then the system directories; a find is stored in
// PHP-CGI.EXE. False with kPhpNotAvailable in message when there is none.
bool LocatePhpCgi(std::string& path, std::string& message, const PhpCgiSearch& search);
bool LocatePhpCgi(std::string& path, std::string& message);

// The label under the PHP box: the gateway's local PHP address, " resolves to " and the PHP
// directory, which is created when missing.
std::string PhpDirectoryLabel();

} // namespace tarv
