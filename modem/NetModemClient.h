#pragma once
// Asking a network modem about itself over HTTP: one "GET /init HTTP/1.0" over a fresh
// connection, and the phone's custom response headers. Runs on the calling thread and blocks it
// (at worst about two minutes after the phone's last byte).

#include "modem/ConnectToHost.h"
#include "platform/Clock.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tarv {

inline constexpr char kInitRequest[] = "GET /init HTTP/1.0\r\n\r\n";
inline constexpr char kDeviceNameHeader[] = "X-TarvSMS-DeviceName:";
inline constexpr char kDeviceIdHeader[] = "X-TarvSMS-DeviceID:";
inline constexpr char kMmsUrlHeader[] = "X-TarvSMS-MMSURL:";
inline constexpr char kMmsProxyHeader[] = "X-TarvSMS-MMSProxy:";
inline constexpr char kContentLengthHeader[] = "Content-length:";
// Header values are kept to this capacity (149 characters and the terminator).
inline constexpr std::size_t kHeaderValueCapacity = 150;
// A response stops growing here; what came until then is the response.
inline constexpr std::size_t kHttpResponseLimit = 1048576;
// The reader gives up after this long without data, and a single wait never lasts longer.
inline constexpr unsigned kHttpIdleSeconds = 120;
// After the peer closed, this many empty polls more end the read.
inline constexpr unsigned kHttpEmptyPolls = 5;

struct NetModemClientEnvironment {
    ConnectEnvironment connect;    // how the phone is reached (its netModem hook included)
    Clock* clock = &SystemClock(); // the 120-second limits of the read
};

// The position where the body starts: after the first "\n\n" (+2), "\n\r\n" (+3) or "\r\r" (+2),
// whichever comes first; 0 when the header block has not ended yet.
std::size_t HttpBodyStart(std::string_view response);

// Reads a response from a connected socket: until the Content-length the headers announce has
// come, the peer closed (kHttpEmptyPolls empty polls after the close), kHttpIdleSeconds passed
// without data, or kHttpResponseLimit bytes came. Returns what was read, cut at the limit.
std::string ReceiveHttpResponse(int socket, Clock& clock = SystemClock());

// The value of a header in the response's header block (up to the first "\n" followed by "\n" or
// "\r\n"): name, with its colon, matched without regard to case at the start of a line; the value
// starts after spaces and tabs and ends at the first control character, kept to capacity - 1
// characters. Empty when the header is absent or the block never ends.
std::string GetHeaderValue(std::string_view response, std::string_view name,
                           std::size_t capacity = kHeaderValueCapacity);

// Asks the phone that addressText names (a device name, or an address with an optional port)
// for its identity: true when it answers with a non-empty device name and device identifier.
bool QueryDeviceIdentity(std::string_view addressText,
                         const NetModemClientEnvironment& environment = NetModemClientEnvironment());

// Asks the named phone for its operator's MMS settings: true with mmsUrl set when it reports a
// URL (mmsProxy then as reported, possibly empty); false with both empty otherwise.
bool QueryMmsSettings(std::string_view deviceName, std::string& mmsUrl, std::string& mmsProxy,
                      const NetModemClientEnvironment& environment = NetModemClientEnvironment());

} // namespace tarv
