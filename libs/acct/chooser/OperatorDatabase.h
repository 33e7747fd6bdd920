#pragma once
// The operators' MMS settings from the provider database that Linux systems share
// (mobile-broadband-provider-info's serviceproviders.xml): per country its providers, and per
// provider the access points whose usage is MMS with their MMS server and proxy.

#include <string>
#include <string_view>
#include <vector>

namespace tarv {

inline constexpr char kServiceProvidersPath[] =
    "/usr/share/mobile-broadband-provider-info/serviceproviders.xml";

struct OperatorMmsApn {
    std::string name; // the entry's own name, may be empty
    std::string apn, login, password, proxy, url;
};

struct OperatorProvider {
    std::string countryCode; // upper case, "GB"
    std::string countryName; // from the locale data; the code when unknown
    std::string name;
    std::vector<OperatorMmsApn> mmsApns; // empty: the database holds no MMS settings for it
};

struct OperatorDatabase {
    bool loaded = false;
    std::string error; // why it could not be read
    std::vector<OperatorProvider> providers;
};

// Reads the database; a missing or malformed file gives loaded == false with the reason.
OperatorDatabase LoadOperatorDatabase(const std::string& path = kServiceProvidersPath);

// The providers of a country (empty code: all) whose provider name, country name or code
// contains text (without regard to case; empty text: all), as indexes into database.providers.
std::vector<std::size_t> FilterOperators(const OperatorDatabase& database, std::string_view countryCode,
                                         std::string_view text);

} // namespace tarv
