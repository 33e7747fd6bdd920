#pragma once
// What a simulated phone modem says: its discovery answers and its "/init" response, chosen by
// command-line options. No I/O here; phonesim's main puts it on the network.

#include <cstdint>
#include <string>
#include <vector>

namespace tarv::phonesim {

struct PhoneProfile {
    std::vector<std::string> names;  // device names; one discovery answer per name
    std::string address = "0.0.0.0"; // where the phone listens and answers from
    std::uint16_t udpPort = 8990;    // discovery port
    std::uint16_t httpPort = 0;      // TCP port of "/init" (0: any free one)
    bool reportPortGiven = false;    // the answers report reportPort instead of the TCP port
    std::uint16_t reportPort = 0;
    bool unicastOnly = false;     // no wildcard socket: broadcasts are not heard
    bool lowerCasePrefix = false; // answer prefix in lower case
    bool leadingBlanks = false;   // answers begin with two blanks
    std::string deviceId = "356938035643809";
    bool noDeviceId = false;
    std::string mmsUrl;   // empty: no MMS URL header
    std::string mmsProxy; // empty: no MMS proxy header
    std::vector<std::string> extraHeaders;
    bool bareLineFeeds = false; // header lines end in LF only
    bool noContentLength = false;
    bool contentLengthGiven = false; // announce contentLength instead of the body's size
    std::uint64_t contentLength = 0;
    std::uint64_t bodySize = 3; // a body of "OK\n" by default; other sizes are "x" bytes
    unsigned trickleMs = 0;     // pause after every byte of the response
    bool stall = false;         // send the headers, then nothing, and keep the connection
    bool endless = false;       // the body never ends
    bool keepOpen = false;      // keep the connection after the response until the client closes
    std::string logFile;        // appends "probe <destination>" and "http <request line>"
    bool parentWatch = true;
};

// Parses the options (argv without the program name); false with a message for a bad option.
bool ParseOptions(const std::vector<std::string>& arguments, PhoneProfile& profile, std::string& error);

// The discovery answers to one request, given the TCP port the phone serves on.
std::vector<std::string> DiscoveryAnswers(const PhoneProfile& profile, std::uint16_t httpPort);

// The status line and headers of the "/init" response, blank line included.
std::string ResponseHead(const PhoneProfile& profile);

// The body bytes from offset on, at most count of them (the default body is "OK\n", a sized one
// "x" bytes; an endless body has no end).
std::string BodyBytes(const PhoneProfile& profile, std::uint64_t offset, std::size_t count);

// The body's size; not meaningful for an endless body.
std::uint64_t BodySize(const PhoneProfile& profile);

} // namespace tarv::phonesim
