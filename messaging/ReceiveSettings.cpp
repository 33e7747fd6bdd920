/*
 * Loads and saves the settings of the gateway's 2-way receive page, which live in SMSGW.INI,
 * partly in [SMSGW] and partly in the section of the modem that [SMSGW] Modem1 names.
 * LoadReceiveSettings and SaveReceiveSettings mirror each other's keys, and both skip the route
 * keys when RouteSection is empty. The user and character-set lists that Load matches stored
 * values against come from ReceivingUsers and ReceiveCharsets, so those lists must be built first.
 * EnablingFor and CheckLeavingReceivePage derive the page's control states and exit check from a
 * settings value. LocatePhpCgi searches for php-cgi and caches the find in [SMSGW] PHP-CGI.EXE,
 * which Load consults when PHP is enabled.
 */
#include "messaging/ReceiveSettings.h"

#include "config/Directories.h"
#include "config/Files.h"
#include "config/Profile.h"
#include "config/Text.h"
#include "config/Values.h"
#include "libs/acct/UserFile.h"
#include "messaging/Mm7Settings.h"
#include "modem/ModemSettings.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iconv.h>
#include <system_error>

namespace tarv {
namespace {

constexpr std::size_t kModemNameCapacity = 250;
constexpr std::size_t kValueCapacity = 1024;
constexpr std::size_t kFlagCapacity = 16;
constexpr std::size_t kPathCapacity = 4096;
constexpr unsigned kDefaultWebPort = 8800;
constexpr const char kPhpCgiKey[] = "PHP-CGI.EXE";
constexpr const char kPhpCgiName[] = "php-cgi";

// The character sets offered, by the names an administrator knows them by; each is offered only
// when iconv converts it. Aliases of one set (latin1, cp1252, ...) are not listed again.
constexpr const char* kCharsetCandidates[] = {
    "utf-8",        "us-ascii",     "iso-8859-1",   "iso-8859-2",   "iso-8859-3",   "iso-8859-4",
    "iso-8859-5",   "iso-8859-6",   "iso-8859-7",   "iso-8859-8",   "iso-8859-9",   "iso-8859-10",
    "iso-8859-13",  "iso-8859-14",  "iso-8859-15",  "iso-8859-16",  "windows-1250", "windows-1251",
    "windows-1252", "windows-1253", "windows-1254", "windows-1255", "windows-1256", "windows-1257",
    "windows-1258", "koi8-r",       "koi8-u",       "ibm437",       "ibm850",       "ibm852",
    "ibm866",       "macintosh",    "shift_jis",    "euc-jp",       "iso-2022-jp",  "gb2312",
    "gbk",          "gb18030",      "big5",         "big5-hkscs",   "euc-kr",       "iso-2022-kr",
    "tis-620",      "windows-874",  "utf-16",       "utf-16be",     "utf-16le",     "utf-32",
    "utf-7"};

// Reads a [SMSGW] key with an empty default and passes capacity through to ReadProfileString;
// callers pass kFlagCapacity for Yes/No flags and kPathCapacity for file paths.
std::string Smsgw(const char* key, std::size_t capacity = kValueCapacity) {
    return ReadProfileString(SmsIniPath(), "SMSGW", key, "", capacity);
}

// The error_code overload makes a missing or unreadable path give false instead of throwing. An
// empty path is refused before the filesystem is asked. A symbolic link to a regular file also
// counts.
bool IsRegularFile(const std::string& path) {
    std::error_code error;
    return !path.empty() && std::filesystem::is_regular_file(path, error);
}

// directory + "/" (unless it ends in one) + "php-cgi", when that file exists.
bool TryDirectory(std::string directory, std::string& found) {
    if (directory.empty())
        return false;
    // For example, "/usr/bin" and "/usr/bin/" both give the candidate "/usr/bin/php-cgi".
    if (directory.back() != '/')
        directory += '/';
    std::string candidate = directory + kPhpCgiName;
    if (!IsRegularFile(candidate))
        return false;
    found = candidate;
    return true;
}

} // namespace

std::string ConfiguredModem() {
    return Smsgw("Modem1", kModemNameCapacity);
}

std::string RouteSection() {
    std::string modem = ConfiguredModem();
    // Callers test this for emptiness to decide whether the route keys are read or written at all.
    return modem.empty() ? std::string() : ModemSectionName(modem);
}

ReceiveSettings LoadReceiveSettings(const std::vector<std::string>& users,
                                    const std::vector<std::string>& charsets) {
    ReceiveSettings settings;
    // This is only the starting value: a valid local route below turns SMS processing on whatever
    // ReceiveSMS says.
    settings.processSms = IsYes(Smsgw("ReceiveSMS", kFlagCapacity));
    bool routedLocally = false;
    const std::string route = RouteSection();
    if (!route.empty()) {
        const std::string ini = SmsIniPath();
        std::string localUser = ReadProfileString(ini, route, "RouteLocal", "", kValueCapacity);
        // The match ignores case, and the spelling from users is the one kept. A RouteLocal naming
        // no listed user leaves the route to the command processor.
        auto user = std::find_if(users.begin(), users.end(),
                                 [&](const std::string& name) { return EqualsNoCase(name, localUser); });
        if (!localUser.empty() && user != users.end()) {
            settings.localUser = *user;
            routedLocally = true;
            settings.processSms = true;
        }
        std::string routing = ReadProfileString(ini, route, "MMSRouting", "", kValueCapacity);
        // An empty MMSRouting is read as one of three routes. It is two-way when 2WayMMSToSMS is
        // Yes, even if a post URL is also stored. It is upload when a post URL is stored in the
        // route section. Otherwise it stays MmsIn.
        if (routing.empty()) {
            std::string postUrl = ReadProfileString(ini, route, "2WayMMSPostURL", "", kValueCapacity);
            if (IsYes(Smsgw("2WayMMSToSMS", kFlagCapacity))) {
                settings.mmsRoute = MmsRoute::TwoWay;
            } else if (!postUrl.empty()) {
                settings.mmsRoute = MmsRoute::Upload;
                // uploadShown is set only here, so the upload choice appears only when a stored
                // URL selected it.
                settings.uploadShown = true;
                settings.uploadUrl = postUrl;
            }
        } else if (EqualsNoCase(routing, kMm7AccountName)) {
            settings.mmsRoute = MmsRoute::Mm7;
        } else if (routing.find('@') != std::string::npos) {
            settings.mmsRoute = MmsRoute::Email;
            settings.emailAddress = routing;
        }
    }
    settings.smsRoute = routedLocally ? SmsRoute::LocalUser : SmsRoute::CommandProcessor;

    // An unset charset falls back to "utf-8". If iconv offers utf-8, the page then shows "utf-8"
    // rather than "(default)". A stored name missing from charsets leaves "(default)".
    std::string charset = Smsgw("ReceiveSMSCharset");
    if (charset.empty())
        charset = kDefaultReceiveCharset;
    settings.charset = kDefaultCharsetEntry;
    for (const std::string& name : charsets)
        if (EqualsNoCase(name, charset))
            settings.charset = name;

    // ReceiveMMS is only read when SMS processing is on; otherwise processMms stays false.
    if (settings.processSms)
        settings.processMms = IsYes(Smsgw("ReceiveMMS", kFlagCapacity));

    std::string php, message;
    // The short-circuit means LocatePhpCgi, which may write or delete PHP-CGI.EXE, runs only when
    // PHPEnable is Yes. The search's message is discarded here.
    settings.phpEnable = IsYes(Smsgw("PHPEnable", kFlagCapacity)) && LocatePhpCgi(php, message);
    settings.phpAllowRemote = IsYes(Smsgw("PHPAllowRemote", kFlagCapacity));
    return settings;
}

std::string SaveReceiveSettings(const ReceiveSettings& settings) {
    const std::string ini = SmsIniPath();
    WriteProfileString(ini, "SMSGW", "ReceiveSMS", settings.processSms ? "Yes" : "No");
    // ReceiveMMS is stored as Yes only together with ReceiveSMS, matching how Load ignores it
    // otherwise.
    WriteProfileString(ini, "SMSGW", "ReceiveMMS", settings.processSms && settings.processMms ? "Yes" : "No");
    WriteProfileString(ini, "SMSGW", "PHPEnable", settings.phpEnable ? "Yes" : "No");
    WriteProfileString(ini, "SMSGW", "PHPAllowRemote", settings.phpAllowRemote ? "Yes" : "No");
    const std::string route = RouteSection();
    // An empty RouteLocal is passed for the command-processor route, and Load reads an empty value
    // as no local route.
    if (!route.empty())
        WriteOrDeleteProfileString(ini, route, "RouteLocal",
                                   settings.smsRoute == SmsRoute::LocalUser ? settings.localUser : "");
    // "(default)" is stored as an empty value, so Load falls back to kDefaultReceiveCharset.
    WriteOrDeleteProfileString(ini, "SMSGW", "ReceiveSMSCharset",
                               settings.charset == kDefaultCharsetEntry ? "" : settings.charset);

    std::string uploadUrl = settings.uploadUrl;
    if (!route.empty()) {
        std::string routing;
        // MmsIn, TwoWay and Upload all give an empty MMSRouting. Load tells them apart by
        // 2WayMMSToSMS and the post URL written just below. An e-mail address without '@' is also
        // stored empty, matching Load's '@' test.
        if (settings.mmsRoute == MmsRoute::Mm7)
            routing = kMm7AccountName;
        else if (settings.mmsRoute == MmsRoute::Email && settings.emailAddress.find('@') != std::string::npos)
            routing = settings.emailAddress;
        WriteOrDeleteProfileString(ini, route, "MMSRouting", routing);
        WriteOrDeleteProfileString(ini, "SMSGW", "2WayMMSToSMS",
                                   settings.mmsRoute == MmsRoute::TwoWay ? "Yes" : "");
        // The scheme is added only when "://" is missing, so a URL that already has a scheme is
        // kept as is.
        if (settings.mmsRoute == MmsRoute::Upload && !uploadUrl.empty() &&
            uploadUrl.find("://") == std::string::npos)
            uploadUrl = "http://" + uploadUrl;
        // Read from the route section when the page opens, written to [SMSGW]: the gateway
        // consults [SMSGW], and the page keeps reading where older consoles stored it.
        WriteOrDeleteProfileString(ini, "SMSGW", "2WayMMSPostURL",
                                   settings.mmsRoute == MmsRoute::Upload ? uploadUrl : "");
    }
    // Without a route section, the URL comes back as given, with no scheme added.
    return uploadUrl;
}

// Each flag requires its parent choice, and m requires s. For example, processSms false with
// processMms true enables nothing.
ReceiveEnabling EnablingFor(const ReceiveSettings& settings) {
    const bool s = settings.processSms;
    const bool m = s && settings.processMms;
    ReceiveEnabling enabling;
    enabling.smsChoices = s;
    enabling.userList = s && settings.smsRoute == SmsRoute::LocalUser;
    enabling.keywordControls = s && settings.smsRoute == SmsRoute::CommandProcessor;
    enabling.mmsChoices = m;
    enabling.configure = m && settings.mmsRoute == MmsRoute::Mm7;
    enabling.emailField = m && settings.mmsRoute == MmsRoute::Email;
    enabling.uploadField = m && settings.mmsRoute == MmsRoute::Upload;
    return enabling;
}

std::string CheckLeavingReceivePage(const ReceiveSettings& settings) {
    if (!settings.processSms)
        return {};
    // The local-user check comes first, so it wins when both problems are present.
    if (settings.smsRoute == SmsRoute::LocalUser && settings.localUser.empty())
        return kNoLocalUser;
    // The MM7 check reads [VASP] Server from the VASP INI file on each call; an empty value means
    // MM7 is not configured.
    if (settings.processMms && settings.mmsRoute == MmsRoute::Mm7 &&
        ReadProfileString(VaspIniPath(), "VASP", "Server", "", kValueCapacity).empty())
        return kMm7NotConfigured;
    return {};
}

std::vector<std::string> ReceivingUsers() {
    std::vector<std::string> users;
    UserFileHandle file = nullptr;
    if (!SMSOpenUserFile(&file, kUserFileRead))
        return users;
    // The user file hands the accounts out sorted by name without regard to case.
    UserRecord record{};
    for (long index = 0; SMSGetUserRecord(file, index, &record); ++index)
        if (record.bytes[kAcceptReceivedOffset] != 0)
            users.push_back(RecordUserName(record));
    // Closing is reached only after a successful open; a failed open returns at once with the
    // empty list.
    SMSCloseUserFile(file);
    return users;
}

std::vector<std::string> ReceiveCharsets() {
    std::vector<std::string> charsets{kDefaultCharsetEntry};
    for (const char* name : kCharsetCandidates) {
        // Each candidate is tested by opening a conversion to UTF-8. (iconv_t)-1 is iconv_open's
        // failure value, and a successful converter is closed at once because only the test
        // matters.
        iconv_t converter = ::iconv_open("UTF-8", name);
        if (converter == reinterpret_cast<iconv_t>(-1))
            continue;
        ::iconv_close(converter);
        // The candidates keep their table order after "(default)".
        charsets.emplace_back(name);
    }
    return charsets;
}

PhpCgiSearch ProcessPhpCgiSearch() {
    PhpCgiSearch search;
    // An unset variable leaves its string empty, and TryDirectory skips an empty directory.
    if (const char* phprc = std::getenv("PHPRC"))
        search.phprc = phprc;
    if (const char* path = std::getenv("PATH"))
        search.path = path;
    search.systemDirectories = {"/usr/local/bin", "/usr/bin", "/usr/lib/cgi-bin"};
    return search;
}

bool LocatePhpCgi(std::string& path, std::string& message, const PhpCgiSearch& search) {
    const std::string ini = SmsIniPath();
    std::string stored = Smsgw(kPhpCgiKey, kPathCapacity);
    // A cached path is used as long as it still names a regular file.
    if (IsRegularFile(stored)) {
        path = stored;
        return true;
    }
    // A stale cached path is removed, so it does not linger when the search below finds nothing.
    if (!stored.empty())
        DeleteProfileKey(ini, "SMSGW", kPhpCgiKey);

    std::string found;
    bool located = TryDirectory(search.phprc, found);
    // The condition start <= size makes the loop visit a trailing empty element. For example,
    // "a::b:" gives "a", "", "b" and "". TryDirectory skips the empty ones, and the loop ends on
    // the element with no ':' after it.
    for (std::size_t start = 0; !located && start <= search.path.size();) {
        std::size_t end = search.path.find(':', start);
        std::string element =
            search.path.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // Only leading spaces are stripped, and an all-blank element becomes empty. For example, "
        // /opt/php" becomes "/opt/php".
        element.erase(0, element.find_first_not_of(' ') == std::string::npos
                             ? element.size()
                             : element.find_first_not_of(' '));
        located = TryDirectory(element, found);
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    for (std::size_t i = 0; !located && i < search.systemDirectories.size(); ++i)
        located = TryDirectory(search.systemDirectories[i], found);
    if (!located) {
        message = kPhpNotAvailable;
        return false;
    }
    // Caching the find lets the next call take the fast path at the stored-path check.
    WriteProfileString(ini, "SMSGW", kPhpCgiKey, found);
    path = found;
    return true;
}

bool LocatePhpCgi(std::string& path, std::string& message) {
    return LocatePhpCgi(path, message, ProcessPhpCgiSearch());
}

std::string PhpDirectoryLabel() {
    const std::string directory = PhpDirectory();
    // The directory is created as a side effect each time the label is built.
    MakeDirectories(directory, 0775);
    unsigned long port = ParseDecimal(Smsgw("WebPort", kFlagCapacity));
    if (port == 0 || port > 65535)
        port = kDefaultWebPort;
    return "http://localhost:" + FormatUnsigned(port) + kPhpWebPath + " resolves to " + directory;
}

} // namespace tarv
