// The WAP link module: a modem's own packet-data connection dialled over its AT interface, the WAP
// gateway (MMS proxy) reached through the network interface the modem brings up, and the modem
// handed over by the SMS service for the time of a test. Nothing here shows anything to the user
// or writes a log: the console words every outcome from the results.
#include "libs/waplink/WapLinkApi.h"

#include "config/Directories.h"
#include "config/Profile.h"
#include "config/Text.h"
#include "libs/waplink/DataPath.h"
#include "libs/waplink/ModemHandOver.h"
#include "libs/waplink/PacketDial.h"
#include "modem/ModemList.h"
#include "modem/ModemSettings.h"

#include <dirent.h>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

// Keeps each entry point in the shared object's dynamic symbol table even when the build hides
// symbols by default, so the console can bind it by name.
#define WAPLINK_EXPORT __attribute__((visibility("default")))

namespace {

using namespace tarv;
using namespace tarv::waplink;

// Used when DataConnections/PppPeers is not configured.
constexpr char kDefaultPeersDirectory[] = "/etc/ppp/peers/";

// A connection WSPRasDial left up. It owns the modem port, which stays open until hang-up,
// together with the active context number and the network interface that came up.
struct DialledConnection {
    std::unique_ptr<SerialPort> port;
    unsigned cid = 0;
    std::string interfaceName;
};

struct GatewaySession {
    // Socket from ConnectThroughInterface; closed by WSPDisconnect.
    int fd = -1;
};

// Guards the three maps and both counters. WSPRasDial holds it for the whole modem dialogue, so a
// second dial or a hang-up waits for it.
std::mutex stateMutex;
// Keyed by the full connection text, as in "Modem: " followed by the name.
std::map<std::string, DialledConnection> dialled;                   // by data connection
std::map<unsigned long, std::unique_ptr<HandOverClient>> allocated; // by handle
// Handles and session numbers start at 1 and are never reused, so 0 stays free to mean failure.
unsigned long nextHandle = 1;
std::map<int, GatewaySession> sessions;
int nextSession = 1;

// Maps a null pointer to an empty string, so every entry point treats null text as empty.
std::string Text(const char* text) {
    return text != nullptr ? std::string(text) : std::string();
}

// Copies at most capacity - 1 bytes and always terminates: "hello" into capacity 4 gives "hel". A
// null buffer or zero capacity writes nothing.
void CopyOut(const std::string& text, char* buffer, std::size_t capacity) {
    if (buffer == nullptr || capacity == 0)
        return;
    std::size_t length = std::min(text.size(), capacity - 1);
    text.copy(buffer, length);
    buffer[length] = '\0';
}

// CHAP only when DataConnections/Authentication says so, compared without case; any other value,
// or none, gives PAP.
Authentication ConfiguredAuthentication() {
    return EqualsNoCase(PlatformConfValue("DataConnections", "Authentication", "PAP"), "CHAP")
               ? Authentication::Chap
               : Authentication::Pap;
}

// The OS error is dropped; callers only see nullptr.
std::unique_ptr<SerialPort> OpenModem(const std::string& modem, std::string& node) {
    OsError error;
    return OpenModemForData(modem, DefaultSerialPortOpener(), node, error);
}

// Ends a connection that is up: the context deactivated, the port closed. Called with the state
// locked.
void HangUpLocked(std::map<std::string, DialledConnection>::iterator found) {
    // The result of the deactivation is ignored: the entry is erased either way, and the port
    // closes with it.
    AtSession session(*found->second.port, SystemClock());
    DeactivateContext(session, found->second.cid);
    dialled.erase(found);
}

// The gateway answered an HTTP request through the interface.
bool GatewayAnswers(const std::string& interfaceName, const GatewayAddress& gateway, const std::string& url) {
    // Opens a socket just for this request and closes it before returning.
    int fd = ConnectThroughInterface(interfaceName, gateway, kGatewayWaitMs);
    if (fd < 0)
        return false;
    std::string statusLine;
    int status = ProxyRequest(fd, url, kGatewayWaitMs, statusLine);
    ::close(fd);
    // Any HTTP status counts as an answer, an error status included; only a missing HTTP answer
    // fails.
    return status != 0;
}

} // namespace

extern "C" {

WAPLINK_EXPORT int WSPRasDial(const char* connection, const char* apn, const char* login,
                              const char* password, const char* gateway) {
    std::string modem;
    std::string name = Text(connection);
    // Only "Modem: " connections are dialled here; any other name gives kConnectionUnknown.
    if (!ModemOfConnection(name, modem))
        return kConnectionUnknown;
    DialSettings settings{Text(apn), Text(login), Text(password), ConfiguredAuthentication()};
    // Refused before the modem is touched: such a text would end the command it is put into.
    if (unsigned refused = CheckDialSettings(settings))
        return refused;
    GatewayAddress address;
    // The gateway text is checked before the modem is touched, as the settings are.
    if (!ParseGatewayAddress(Text(gateway), address))
        return WAPLINK_GATEWAY_UNREACHABLE;

    std::lock_guard<std::mutex> lock(stateMutex);
    // Dialling the same connection again ends the earlier dial first, so its context is
    // deactivated and its port closed before the modem is opened anew.
    if (auto earlier = dialled.find(name); earlier != dialled.end())
        HangUpLocked(earlier);
    std::string node;
    std::unique_ptr<SerialPort> port = OpenModem(modem, node);
    if (!port)
        return kModemUnavailable;
    AtSession session(*port, SystemClock());
    ActiveContext context;
    // ActivateContext leaves no context it activated running, and the port closes as this function
    // returns.
    if (unsigned error = ActivateContext(session, settings, context))
        return error;
    std::string interfaceName = FindDataInterface(modem, node);
    if (interfaceName.empty() || !WaitForInterfaceUp(interfaceName, kInterfaceWaitMs)) {
        DeactivateContext(session, context.cid);
        return kNoDataInterface;
    }
    if (!GatewayAnswers(interfaceName, address, RequestUrlFor(modem, address))) {
        DeactivateContext(session, context.cid);
        return WAPLINK_GATEWAY_UNREACHABLE;
    }
    // Only a connection whose gateway answered is kept; the port moves into the map and stays
    // open.
    dialled[name] = DialledConnection{std::move(port), context.cid, interfaceName};
    return WAPLINK_REACHED;
}

WAPLINK_EXPORT int WSPRasHangUp(const char* connection) {
    std::lock_guard<std::mutex> lock(stateMutex);
    auto found = dialled.find(Text(connection));
    if (found == dialled.end())
        return 1;
    HangUpLocked(found);
    return 0;
}

WAPLINK_EXPORT int WSPConnect(const char* gateway) {
    GatewayAddress address;
    if (!ParseGatewayAddress(Text(gateway), address))
        return 0;
    std::lock_guard<std::mutex> lock(stateMutex);
    // Without a dialled connection there is no interface to connect through.
    if (dialled.empty())
        return 0;
    // When several connections are up, the first in name order of the map is used.
    int fd = ConnectThroughInterface(dialled.begin()->second.interfaceName, address, kGatewayWaitMs);
    if (fd < 0)
        return 0;
    int session = nextSession++;
    sessions[session] = GatewaySession{fd};
    return session;
}

WAPLINK_EXPORT void WSPDisconnect(int session) {
    std::lock_guard<std::mutex> lock(stateMutex);
    auto found = sessions.find(session);
    if (found == sessions.end())
        return;
    ::close(found->second.fd);
    sessions.erase(found);
}

// The lock is released before the request, so a slow gateway does not block the other entry points
// for kGatewayWaitMs.
WAPLINK_EXPORT int WSPRequest(int session, const char* url, char* reply, int capacity) {
    int fd = -1;
    {
        std::lock_guard<std::mutex> lock(stateMutex);
        auto found = sessions.find(session);
        if (found == sessions.end())
            return 0;
        fd = found->second.fd;
    }
    std::string text = Text(url);
    // The URL is checked by SafeRequestUrl before any byte goes to the gateway.
    if (text.empty() || !SafeRequestUrl(text))
        return 0;
    std::string statusLine;
    int status = ProxyRequest(fd, text, kGatewayWaitMs, statusLine);
    // A negative capacity becomes 0, so nothing is written.
    CopyOut(statusLine, reply, capacity > 0 ? static_cast<std::size_t>(capacity) : 0);
    return status;
}

WAPLINK_EXPORT unsigned long ModemAllocate(const char* modem, unsigned waitMs, unsigned* state) {
    auto client = std::make_unique<HandOverClient>();
    HandOverOutcome outcome = client->Allocate(Text(modem), waitMs);
    // NO_ANSWER is the default for an outcome the switch does not list.
    unsigned value = WAPLINK_MODEM_NO_ANSWER;
    switch (outcome) {
    case HandOverOutcome::Free:
        value = WAPLINK_MODEM_FREE;
        break;
    case HandOverOutcome::HandedOver:
        value = WAPLINK_MODEM_HANDED_OVER;
        break;
    case HandOverOutcome::Refused:
        value = WAPLINK_MODEM_REFUSED;
        break;
    case HandOverOutcome::NoAnswer:
        value = WAPLINK_MODEM_NO_ANSWER;
        break;
    }
    if (state != nullptr)
        *state = value;
    // On a refusal or no answer the function returns 0, and the client is destroyed as it goes out
    // of scope.
    if (outcome != HandOverOutcome::Free && outcome != HandOverOutcome::HandedOver)
        return 0;
    // Locked only to register the handle; Allocate's wait ran without the lock.
    std::lock_guard<std::mutex> lock(stateMutex);
    unsigned long handle = nextHandle++;
    allocated[handle] = std::move(client);
    return handle;
}

WAPLINK_EXPORT int ModemRequested(unsigned long handle) {
    std::lock_guard<std::mutex> lock(stateMutex);
    auto found = allocated.find(handle);
    // An unknown handle reads as not requested.
    return found != allocated.end() && found->second->Retaken() ? 1 : 0;
}

WAPLINK_EXPORT void ModemRelease(unsigned long handle) {
    std::unique_ptr<HandOverClient> client;
    {
        std::lock_guard<std::mutex> lock(stateMutex);
        auto found = allocated.find(handle);
        if (found == allocated.end())
            return;
        // The client is moved out under the lock, and Release runs outside it, so the hand-back
        // does not hold the module's state.
        client = std::move(found->second);
        allocated.erase(found);
    }
    client->Release();
}

WAPLINK_EXPORT int RasLoadListOrComboBox(void* owner, int control, WapLinkAddStringFn addString) {
    if (addString == nullptr)
        return 0;
    int added = 0;
    // Entries are shown once across both lists: a peer file named exactly like a modem entry is
    // skipped.
    std::set<std::string> seen;
    for (const std::string& modem : ListTapiModems()) {
        std::string entry = WAPLINK_MODEM_PREFIX + modem;
        if (!seen.insert(entry).second)
            continue;
        addString(owner, control, entry.c_str());
        ++added;
    }
    // The dial-up peers configured for pppd, by their file names.
    std::string peers = PlatformConfValue("DataConnections", "PppPeers", kDefaultPeersDirectory);
    // A missing trailing slash is added, so "/etc/ppp/peers" becomes "/etc/ppp/peers/".
    if (!peers.empty() && peers.back() != '/')
        peers += '/';
    std::set<std::string> names;
    if (DIR* dir = ::opendir(peers.c_str())) {
        while (dirent* entry = ::readdir(dir)) {
            std::string name = entry->d_name;
            struct stat st {};
            // Hidden files, dot entries and anything stat does not show as a regular file are
            // skipped. stat follows links, so a link to a regular file is listed.
            if (name.empty() || name[0] == '.' || ::stat((peers + name).c_str(), &st) != 0 ||
                !S_ISREG(st.st_mode))
                continue;
            names.insert(name);
        }
        ::closedir(dir);
    }
    // The set is sorted, so peers are added in name order after all modems.
    for (const std::string& name : names) {
        if (seen.insert(name).second) {
            addString(owner, control, name.c_str());
            ++added;
        }
    }
    return added;
}

WAPLINK_EXPORT int RasGetUserAndPassword(const char* connection, char* login, char* password, int capacity) {
    std::string modem;
    // Only modem connections keep credentials here, and a positive capacity is needed before any
    // buffer is written.
    if (!ModemOfConnection(Text(connection), modem) || capacity <= 0)
        return 0;
    std::string section = ModemSectionName(modem);
    std::size_t size = static_cast<std::size_t>(capacity);
    // Each value is read at most capacity long, and CopyOut truncates it to fit with its
    // terminator.
    CopyOut(ReadProfileString(SmsIniPath(), section, "APNLogin", "", size), login, size);
    CopyOut(ReadProfileString(SmsIniPath(), section, "APNPass", "", size), password, size);
    return 1;
}

WAPLINK_EXPORT int RasGetModemName(const char* connection, char* modem, int capacity) {
    std::string name;
    if (!ModemOfConnection(Text(connection), name) || capacity <= 0)
        return 0;
    CopyOut(name, modem, static_cast<std::size_t>(capacity));
    return 1;
}

WAPLINK_EXPORT unsigned short ModemGetCIDForAPN(const char* modem, const char* apn, int mode) {
    // Other modes are refused before the port is opened.
    if (mode != 0 && mode != 1)
        return 0;
    std::string node;
    std::unique_ptr<SerialPort> port = OpenModem(Text(modem), node);
    if (!port)
        return 0;
    AtSession session(*port, SystemClock());
    return static_cast<unsigned short>(QueryContextForApn(session, Text(apn), mode));
}

WAPLINK_EXPORT int ModemDriverUpdateInitStrings(const char* modem, const char* apn) {
    std::string apnText = Text(apn);
    if (apnText.empty() || !SafeQuotedArgument(apnText, kMaxApnLength))
        return 0;
    // Mode 1, so an APN not yet defined gets the lowest free context. This opens the modem's port
    // for the query.
    unsigned cid = ModemGetCIDForAPN(modem, apn, 1);
    if (cid == 0)
        return 0;
    std::string ini = SmsIniPath();
    std::string section = ModemSectionName(Text(modem));
    std::string before = ReadProfileString(ini, section, "InitString", "", kValueCapacity);
    std::string after = InitStringWithContext(before, cid, apnText);
    // An init string already holding the definition is not written again, and 0 reports no change.
    if (after == before)
        return 0;
    return WriteProfileString(ini, section, "InitString", after) ? 1 : 0;
}

WAPLINK_EXPORT int WSPRasGetErrorString(unsigned code, char* text, unsigned capacity) {
    const char* known = DialErrorText(code);
    if (known == nullptr)
        return 0;
    CopyOut(known, text, capacity);
    return 1;
}

WAPLINK_EXPORT int ModemReset(const char* modem) {
    std::string node;
    std::unique_ptr<SerialPort> port = OpenModem(Text(modem), node);
    if (!port)
        return 0;
    AtSession session(*port, SystemClock());
    // The reset is judged only by the modem's reply within kCommandWaitMs.
    AtReply reply = session.Command("AT+CFUN=1,1");
    return reply.answered && reply.final.kind == FinalKind::Ok ? 1 : 0;
}

} // extern "C"
