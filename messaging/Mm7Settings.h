#pragma once
// The MM7/PHP receiver settings without any window: received MMS are handed on to an application
// server through the outbound MM7 account "vuvorudurezoz7", whose settings are the [VASP] section
// of its own VASP.INI. Before saving, the server named in the URL must accept a TCP connection
// and, for an "https://" URL, a TLS handshake (the reach test).

#include "modem/ConnectToHost.h"
#include "platform/TlsLink.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarv {

inline constexpr const char kMm7AccountName[] = "vuvorudurezoz7";

// The protocol variations, in the order the list offers them.
enum class Mm7Variation { Standard, PhpMultipart, Ericsson, LogicaCmg, AnnyWay };
inline constexpr const char* const kMm7VariationNames[] = {
    "None - Use Standard MM7", "PHP Multipart File Upload", "Ericsson", "LogicaCMG - PAP", "AnnyWay"};

inline constexpr const char* const kMm7Versions[] = {"5.2.0", "5.3.0", "5.4.0",  "5.5.0",  "5.6.0", "5.7.0",
                                                     "5.8.0", "5.9.0", "5.10.0", "5.11.0", "6.0.0", "6.1.0",
                                                     "6.2.0", "6.3.0", "6.4.0",  "6.5.0",  "6.6.0", "6.7.0"};
inline constexpr const char kDefaultMm7Version[] = "5.3.0";

inline constexpr const char* const kMm7Schemas[] = {
    "REL-5-MM7-1-0", "REL-5-MM7-1-1", "REL-5-MM7-1-2", "REL-5-MM7-1-3", "REL-5-MM7-1-4",
    "REL-5-MM7-1-5", "REL-6-MM7-1-0", "REL-6-MM7-1-1", "REL-6-MM7-1-2", "REL-6-MM7-1-3"};
inline constexpr const char kDefaultMm7Schema[] = "REL-5-MM7-1-2";
// The schema entry that stands for a stored namespace the list does not offer.
inline constexpr const char kCustomMm7Schema[] = "(Custom)";
// The namespace of the published 3GPP TS 23.140 MM7 schemas; a schema name follows it directly.
inline constexpr const char kMm7SchemaPrefix[] =
    "http://www.3gpp.org/ftp/Specs/archive/23_series/23.140/schema/";
static_assert(sizeof(kMm7SchemaPrefix) - 1 == 62);

// <program-data>VASPOUT/vuvorudurezoz7/VASP.INI
std::string Mm7AccountDirectory(); // ends in "/"
std::string VaspIniPath();

// The dialog's fields. version and schema are the selected list entries' texts.
struct Mm7Settings {
    Mm7Variation variation = Mm7Variation::Standard;
    std::string server;
    std::string vaspId;
    std::string vasId;
    std::string serviceCode;
    std::string userName;
    std::string password;
    std::string version = kDefaultMm7Version; // empty: none selected
    std::string schema = kDefaultMm7Schema;
    bool stripWhiteSpace = false;
};

// What the dialog opens with: the lists (a stored version the list does not offer is appended,
// and "(Custom)" for a namespace it does not offer) and the settings selecting their entries.
struct Mm7Form {
    std::vector<std::string> versions;
    std::vector<std::string> schemas;
    Mm7Settings settings;
};

Mm7Form LoadMm7Form();

// The variation that stored values name: Protocol "EricssonMM7" is Ericsson; with Protocol "MM7"
// the flags AnnyWay, LogicaCMG and PHPMultipartPost are tested in that order and the first one on
// wins; anything else is standard MM7.
Mm7Variation RecognisedVariation(std::string_view protocol, bool annyWay, bool logicaCmg, bool phpMultipart);

// The fields hidden while the PHP upload is chosen; everything but the list and the URL.
bool Mm7FieldsShown(Mm7Variation variation);

// Creates the account's directories and VASP.INI when missing (the file readable only by its
// owner and the gateway's group, the VASPOUT tree handed to the gateway's group) and writes the
// settings: Protocol, Server, Domain (removed), VASPID, VASID, ServiceCode, mm7DeliverReq, UserName,
// Password, MM7Version (removed for 5.3.0), MM7Schema ("(Custom)" leaves it, the default removes
// it, else the namespace), StripWhiteSpace, then the variation's Protocol and flags.
void SaveMm7Settings(const Mm7Settings& settings);

// The server a URL names: "http://" or "https://" (any case) dropped, the rest cut at its first
// "/", host and port split at the first ":". Port 443 with TLS, 80 without, unless one is given; a
// port that is not a number is 0.
struct Mm7Endpoint {
    std::string host;
    std::uint16_t port = 0;
    bool tls = false;
};
Mm7Endpoint SplitMm7Url(std::string_view url);

struct Mm7ReachEnvironment {
    TlsLink* tlsLink = nullptr; // null: the process-wide binding
    ConnectEnvironment connect;
};

enum class Mm7Reach { Reached, NoUrl, SocketFailed, ConnectFailed, HandshakeFailed };

struct Mm7ReachResult {
    Mm7Reach outcome = Mm7Reach::Reached;
    Mm7Endpoint endpoint;
    bool handshakeDone = false; // a TLS handshake was made (https with the TLS module there)
    std::string reason;         // why the handshake failed, as the TLS module put it
};

// Connects to the URL's server and, for https with the TLS module available and ready, makes a
// TLS handshake; nothing is sent. Runs under the wait cursor.
Mm7ReachResult ProbeMm7Server(const std::string& url, const Mm7ReachEnvironment& environment = {});

// The operator's message for a failed probe; empty for success.
std::string Mm7ReachMessage(const Mm7ReachResult& result);

// The probe and, on failure, its message in an error box owned by owner. True when reached.
bool CheckMm7Server(void* owner, const std::string& url, const Mm7ReachEnvironment& environment = {});

} // namespace tarv
