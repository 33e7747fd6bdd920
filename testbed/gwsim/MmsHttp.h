#pragma once
// Delivers one encoded MMS to an MMS server: an HTTP/1.0 POST of the message
// (application/vnd.wap.mms-message), whose answer must be HTTP 200 with an m-send-conf that says Ok.

#include <string>
#include <string_view>

namespace tarv::gwsim {

inline constexpr unsigned kMmsConnectMs = 5000;
inline constexpr unsigned kMmsReplyMs = 15000;

struct MmsPostResult {
    bool connected = false; // the server could be reached at all
    bool accepted = false;  // it took the message
    std::string error;      // why not, when not
};

struct HttpUrl {
    std::string host;
    unsigned port = 80;
    std::string path = "/";
};
// "http://host[:port][/path]"; false for any other form.
bool ParseHttpUrl(std::string_view url, HttpUrl& parsed);

MmsPostResult PostMms(const std::string& url, std::string_view message);

} // namespace tarv::gwsim
