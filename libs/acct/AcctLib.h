#pragma once
// The gateway's account and directory library: where the gateway keeps its data, which INI
// files it uses, the wake-up signal for the services and the GSM 7-bit text decoder.

#include <string>
#include <string_view>

namespace tarv {

// The three directories of this site, each ending in "/" and created on first use
// (program-data and private-data only).
std::string GetProgramDataDirectory();
std::string GetPrivateDataDirectory();
std::string GetRealProgramDirectory();

// The INI files later calls use.
void SMSIniSetFilename(const std::string& path);
void MMSCIniSetFilename(const std::string& path);

// Gives the gateway's service group (platform configuration) group ownership and group write
// access on the directory tree; without a configured group nothing is done.
void SetTarvSMSTrustees(const std::string& directory);

// Wakes the service that serves one connection ("SMSOut" or "VASPOut", and the connection
// name) so that it looks at its queue at once. No listening service is no error.
void SetEventForInterface(std::string_view interfaceName, std::string_view connection);

// Decodes GSM 03.38 7-bit message data (hexadecimal text of packed septets) into UTF-8, taking
// the fill bits after a user data header (udhHex, hexadecimal, may be empty) into account. The
// result is never longer than dataHex.
std::string GSM7ToUTF8String(std::string_view udhHex, std::string_view dataHex);

} // namespace tarv
