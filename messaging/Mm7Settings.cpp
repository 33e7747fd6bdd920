/*
 * Keeps the MM7 receiver settings in the [VASP] section of the account's VASP.INI and tests the
 * URL's server before they are saved. LoadMm7Form reads the keys and builds the version and schema
 * lists so that every stored value has an entry to select. SaveMm7Settings writes the values back
 * in an order that RecognisedVariation reads back as the same variation. For the reach test,
 * ProbeMm7Server returns an outcome, Mm7ReachMessage turns it into text, and CheckMm7Server shows
 * that text.
 */
#include "messaging/Mm7Settings.h"

#include "config/Text.h"

#include "config/Files.h"
#include "config/Profile.h"
#include "config/Values.h"
#include "libs/acct/AcctLib.h"
#include "messaging/GatewayFiles.h"
#include "messaging/MailText.h"
#include "platform/MessageBox.h"
#include "platform/WaitCursor.h"

#include <algorithm>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace tarv {
namespace {

constexpr const char kVaspSection[] = "VASP";
constexpr const char kVaspOutDirectory[] = "VASPOUT";
// VASP.INI values are read into buffers of this size.
constexpr std::size_t kVaspValueCapacity = 500;
// The reason buffer handed to the handshake.
constexpr std::size_t kHandshakeReasonSize = 1024;
// The TLS module writes its failure reason into this buffer, so it must hold at least
// TLSLINK_REASON_SIZE bytes.
static_assert(kHandshakeReasonSize >= TLSLINK_REASON_SIZE);
constexpr std::uint16_t kHttpPort = 80;
constexpr std::uint16_t kHttpsPort = 443;

std::string ReadVasp(const std::string& file, std::string_view key, std::string_view defaultValue = "") {
    return ReadProfileString(file, kVaspSection, key, defaultValue, kVaspValueCapacity);
}

// An off flag passes an empty value rather than "No"; the reads in LoadMm7Form default a missing
// flag to "No".
void WriteFlag(const std::string& file, std::string_view key, bool on) {
    WriteOrDeleteProfileString(file, kVaspSection, key, on ? "Yes" : "");
}

// Each const char* entry is compared with the string_view by its text, not by pointer.
template <std::size_t N> bool Offered(const char* const (&list)[N], std::string_view entry) {
    return std::find(std::begin(list), std::end(list), entry) != std::end(list);
}

} // namespace

std::string Mm7AccountDirectory() {
    return GetProgramDataDirectory() + kVaspOutDirectory + "/" + kMm7AccountName + "/";
}

std::string VaspIniPath() {
    return Mm7AccountDirectory() + "VASP.INI";
}

// The order of the tests settles ties: Protocol MM7 with both AnnyWay and LogicaCMG on gives
// AnnyWay.
Mm7Variation RecognisedVariation(std::string_view protocol, bool annyWay, bool logicaCmg, bool phpMultipart) {
    if (protocol == "EricssonMM7")
        return Mm7Variation::Ericsson;
    if (protocol != "MM7")
        return Mm7Variation::Standard;
    if (annyWay)
        return Mm7Variation::AnnyWay;
    if (logicaCmg)
        return Mm7Variation::LogicaCmg;
    if (phpMultipart)
        return Mm7Variation::PhpMultipart;
    return Mm7Variation::Standard;
}

bool Mm7FieldsShown(Mm7Variation variation) {
    return variation != Mm7Variation::PhpMultipart;
}

Mm7Form LoadMm7Form() {
    Mm7Form form;
    form.versions.assign(std::begin(kMm7Versions), std::end(kMm7Versions));
    form.schemas.assign(std::begin(kMm7Schemas), std::end(kMm7Schemas));
    Mm7Settings& settings = form.settings;

    const std::string file = VaspIniPath();
    settings.variation = RecognisedVariation(
        ReadVasp(file, "Protocol"), IsYes(ReadVasp(file, "AnnyWay", "No")),
        IsYes(ReadVasp(file, "LogicaCMG", "No")), IsYes(ReadVasp(file, "PHPMultipartPost", "No")));
    settings.server = ReadVasp(file, "Server");
    settings.vaspId = ReadVasp(file, "VASPID");
    settings.vasId = ReadVasp(file, "VASID");
    settings.serviceCode = ReadVasp(file, "ServiceCode");
    settings.userName = ReadVasp(file, "UserName");
    settings.password = ReadVasp(file, "Password");

    settings.version = ReadVasp(file, "MM7Version", kDefaultMm7Version);
    if (settings.version.empty())
        settings.version = kDefaultMm7Version;
    // A stored version the list lacks, such as 7.0.0, is appended so the form can still select it.
    if (!Offered(kMm7Versions, settings.version))
        form.versions.push_back(settings.version);

    std::string schema = ReadVasp(file, "MM7Schema", std::string(kMm7SchemaPrefix) + kDefaultMm7Schema);
    if (schema.empty())
        schema = std::string(kMm7SchemaPrefix) + kDefaultMm7Schema;
    // min keeps substr from throwing on a text shorter than the 62-character prefix; the name
    // counts only when the prefix also matches, in any case.
    std::string name = schema.substr(std::min(schema.size(), sizeof(kMm7SchemaPrefix) - 1));
    // The prefix followed by REL-6-MM7-1-0 selects that entry. Any other namespace selects
    // (Custom), for which SaveMm7Settings leaves the stored key untouched.
    if (StartsWithNoCase(schema, kMm7SchemaPrefix) && Offered(kMm7Schemas, name)) {
        settings.schema = name;
    } else {
        form.schemas.push_back(kCustomMm7Schema);
        settings.schema = kCustomMm7Schema;
    }

    settings.stripWhiteSpace = IsYes(ReadVasp(file, "StripWhiteSpace", "No"));
    return form;
}

void SaveMm7Settings(const Mm7Settings& settings) {
    const std::string vaspOut = GetProgramDataDirectory() + kVaspOutDirectory;
    // The directories must exist before the file's permissions are set and its keys are written.
    MakeDirectories(Mm7AccountDirectory(), 0775);
    const std::string file = VaspIniPath();
    // The file holds the account's password: it is made (or kept) readable only by its owner and
    // the gateway's group before anything is written into it.
    RestrictToGatewayGroup(file);
    SetTarvSMSTrustees(vaspOut);

    WriteProfileString(file, kVaspSection, "Protocol", "MM7");
    WriteProfileString(file, kVaspSection, "Server", settings.server);
    DeleteProfileKey(file, kVaspSection, "Domain");
    WriteOrDeleteProfileString(file, kVaspSection, "VASPID", settings.vaspId);
    WriteOrDeleteProfileString(file, kVaspSection, "VASID", settings.vasId);
    WriteOrDeleteProfileString(file, kVaspSection, "ServiceCode", settings.serviceCode);
    WriteProfileString(file, kVaspSection, "mm7DeliverReq", "Yes");
    WriteOrDeleteProfileString(file, kVaspSection, "UserName", settings.userName);
    WriteOrDeleteProfileString(file, kVaspSection, "Password", settings.password);
    // With no version selected, the stored MM7Version stays as it was. The default version is
    // removed, and a later load falls back to it.
    if (!settings.version.empty()) {
        if (settings.version == kDefaultMm7Version)
            DeleteProfileKey(file, kVaspSection, "MM7Version");
        else
            WriteProfileString(file, kVaspSection, "MM7Version", settings.version);
    }
    // An empty or (Custom) schema writes nothing, which keeps a namespace the list does not offer.
    if (settings.schema == kDefaultMm7Schema)
        DeleteProfileKey(file, kVaspSection, "MM7Schema");
    else if (settings.schema != kCustomMm7Schema && !settings.schema.empty())
        WriteProfileString(file, kVaspSection, "MM7Schema", kMm7SchemaPrefix + settings.schema);
    WriteFlag(file, "StripWhiteSpace", settings.stripWhiteSpace);

    // Protocol was first written as MM7 and only Ericsson overwrites it. Ericsson's flags are all
    // written off, so a later load recognises Ericsson again.
    if (settings.variation == Mm7Variation::Ericsson)
        WriteProfileString(file, kVaspSection, "Protocol", "EricssonMM7");
    WriteFlag(file, "AnnyWay", settings.variation == Mm7Variation::AnnyWay);
    WriteFlag(file, "LogicaCMG", settings.variation == Mm7Variation::LogicaCmg);
    WriteFlag(file, "PHPMultipartPost", settings.variation == Mm7Variation::PhpMultipart);
}

Mm7Endpoint SplitMm7Url(std::string_view url) {
    Mm7Endpoint endpoint;
    if (StartsWithNoCase(url, "http://")) {
        url.remove_prefix(7);
    } else if (StartsWithNoCase(url, "https://")) {
        url.remove_prefix(8);
        endpoint.tls = true;
    }
    endpoint.port = endpoint.tls ? kHttpsPort : kHttpPort;
    SplitHostPort(url.substr(0, url.find('/')), endpoint.host, endpoint.port);
    return endpoint;
}

Mm7ReachResult ProbeMm7Server(const std::string& url, const Mm7ReachEnvironment& environment) {
    Mm7ReachResult result;
    if (url.empty()) {
        result.outcome = Mm7Reach::NoUrl;
        return result;
    }
    result.endpoint = SplitMm7Url(url);
    ScopedWaitCursor wait;
    // SOCK_CLOEXEC keeps the socket out of any child process the program starts.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        result.outcome = Mm7Reach::SocketFailed;
        return result;
    }
    if (ConnectToHost(fd, result.endpoint.host, result.endpoint.port, environment.connect) != 0) {
        ::close(fd);
        result.outcome = Mm7Reach::ConnectFailed;
        return result;
    }
    if (result.endpoint.tls) {
        TlsLink& link = environment.tlsLink ? *environment.tlsLink : ProcessTlsLink();
        const TlsLinkEntryPoints* tls = link.Load();
        // When the module does not load or sslInitLib returns 0, the handshake is skipped: the
        // outcome stays Reached and handshakeDone stays false.
        if (tls && tls->sslInitLib() != 0) {
            char reason[kHandshakeReasonSize] = "";
            void* session = tls->sslInitSession(fd, reason);
            if (!session) {
                ::close(fd);
                result.outcome = Mm7Reach::HandshakeFailed;
                // strnlen stops at the buffer's end even when the reason is not terminated.
                result.reason.assign(reason, ::strnlen(reason, sizeof(reason)));
                return result;
            }
            // The session is freed at once, since making the handshake is the whole test.
            tls->sslFreeSession(session);
            result.handshakeDone = true;
        }
    }
    ::close(fd);
    return result;
}

std::string Mm7ReachMessage(const Mm7ReachResult& result) {
    // The server text is built for every outcome but used only by the two messages that name the
    // server.
    const std::string server = result.endpoint.host + ":" + FormatUnsigned(result.endpoint.port);
    switch (result.outcome) {
    case Mm7Reach::Reached:
        return {};
    case Mm7Reach::NoUrl:
        return "Please define a URL for connecting to the server";
    case Mm7Reach::SocketFailed:
        return "General socket error";
    case Mm7Reach::ConnectFailed:
        return "Unable to connect to server " + server;
    case Mm7Reach::HandshakeFailed:
        return "Unable to negotiate SSL/TLS connection with server " + server + "\r\n\r\n" + result.reason;
    }
    return {};
}

bool CheckMm7Server(void* owner, const std::string& url, const Mm7ReachEnvironment& environment) {
    Mm7ReachResult result = ProbeMm7Server(url, environment);
    if (result.outcome == Mm7Reach::Reached)
        return true;
    ShowErrorBox(owner, Mm7ReachMessage(result));
    return false;
}

} // namespace tarv
