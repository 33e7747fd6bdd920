/*
 * Serves scripts under the /php/ path of the SMS role's web server by running them through
 * php-cgi. PhpModule::Start adds AnswerPhpRequest to the context's web handlers in the Sms role
 * only. That handler declines targets outside /php/, checks the [SMSGW] PHPEnable and
 * PHPAllowRemote settings, percent-decodes and confines the path, allows only GET and HEAD, and
 * resolves links to keep the script inside PhpDirectory. RunScript starts php-cgi through env -i
 * with its output going to a temporary file and waits up to 20 seconds for it. FromCgiOutput then
 * turns the CGI headers and body into an HTTP/1.0 response.
 */
#include "testbed/gwsim/PhpScripts.h"

#include "config/Directories.h"
#include "config/Profile.h"
#include "config/Values.h"
#include "platform/Process.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace tarv::gwsim {
namespace {

constexpr std::size_t kValueCapacity = 4096;
constexpr std::size_t kFlagCapacity = 16;
constexpr const char kPhpPath[] = "/php/";
constexpr auto kScriptTimeLimit = std::chrono::seconds(20);

// Each entry of headers must end in CRLF. Content-Length is the body's byte count, so
// Response("200 OK", "", "hi") gives a 2-byte body after the blank line.
std::string Response(const std::string& status, const std::string& headers, const std::string& body) {
    return "HTTP/1.0 " + status + "\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n" + headers + "\r\n" + body;
}

// The CRLF added to the text counts in Content-Length: a 10-character text gives 12.
std::string Refusal(const std::string& status, const std::string& text) {
    return Response(status, "Content-Type: text/plain\r\n", text + "\r\n");
}

// Only an IPv4 dotted address whose first byte is 127 counts; text that inet_pton cannot parse as
// IPv4, such as ::1, is treated as remote.
bool IsLoopback(const std::string& address) {
    in_addr parsed{};
    return ::inet_pton(AF_INET, address.c_str(), &parsed) == 1 && (ntohl(parsed.s_addr) >> 24) == 127;
}

// -1 marks a character that is not a hex digit, which DecodePath rejects.
int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Percent-decodes a path; false on a broken escape or a NUL.
bool DecodePath(std::string_view text, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '%') {
            // A % needs two more characters: "%4" at the end fails, while "%41" decodes to one
            // byte.
            if (i + 2 >= text.size())
                return false;
            int high = HexValue(text[i + 1]);
            int low = HexValue(text[i + 2]);
            if (high < 0 || low < 0)
                return false;
            // Decoding is one pass, so "%252e" yields "%2e" and is not decoded again. An escaped
            // slash becomes a real separator, which IsContainedPath then checks.
            c = static_cast<char>(high * 16 + low);
            i += 2;
        }
        // Rejects both a literal NUL and %00.
        if (c == '\0')
            return false;
        out += c;
    }
    return true;
}

// A script path below the PHP directory: no "..", "." or empty segment, no backslash.
bool IsContainedPath(const std::string& relative) {
    if (relative.empty() || relative.find('\\') != std::string::npos)
        return false;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = relative.find('/', start);
        std::string_view segment = std::string_view(relative).substr(
            start, end == std::string::npos ? std::string::npos : end - start);
        // An empty segment catches a leading, doubled or trailing slash: "a//b.php" and "dir/"
        // both fail.
        if (segment.empty() || segment == "." || segment == "..")
            return false;
        if (end == std::string::npos)
            return true;
        start = end + 1;
    }
}

// Reads one value from the [SMSGW] section of the SMS gateway's INI file, empty when the key is
// absent.
std::string Smsgw(const char* key, std::size_t capacity) {
    return ReadProfileString(SmsIniPath(), "SMSGW", key, "", capacity);
}

// The CGI answer (headers, blank line, body) as an HTTP response; a "Status:" header sets the
// status line.
std::string FromCgiOutput(const std::string& output) {
    // A CRLF blank line is looked for first, then a bare-LF one. skip is the separator's length,
    // so the body starts right after it.
    std::size_t split = output.find("\r\n\r\n");
    std::size_t skip = 4;
    if (split == std::string::npos) {
        split = output.find("\n\n");
        skip = 2;
    }
    if (split == std::string::npos)
        return Refusal("502 Bad Gateway", "The script gave no CGI headers");
    std::string headers;
    std::string status = "200 OK";
    std::string block = output.substr(0, split);
    std::size_t start = 0;
    while (start < block.size()) {
        std::size_t end = block.find('\n', start);
        // Lines are split on LF; a trailing CR is dropped and each kept header is ended again with
        // CRLF.
        std::string line = block.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // The text after "Status:" and its spaces becomes the status line, so "Status: 404 Not
        // Found" gives "404 Not Found"; that line is not passed on as a header.
        if (line.rfind("Status:", 0) == 0)
            status = line.substr(line.find_first_not_of(' ', 7));
        else if (!line.empty())
            headers += line + "\r\n";
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return Response(status, headers, output.substr(split + skip));
}

// Runs php-cgi on the script with the CGI environment; the response, or a 5xx refusal.
std::string RunScript(const std::string& phpCgi, const std::string& script, const std::string& scriptName,
                      const std::string& query, const std::string& method, const std::string& peer) {
    // mkstemp creates the file and reserves a unique name; the descriptor is closed because the
    // child writes to the file by name.
    char pattern[] = "/tmp/tarv-gwsim-php-XXXXXX";
    int fd = ::mkstemp(pattern);
    if (fd < 0)
        return Refusal("500 Internal Server Error", "No room for the script's output");
    ::close(fd);
    const std::string outputFile = pattern;
    // The environment is given through env(1) so that php-cgi sees only the CGI variables.
    std::vector<std::string> argv = {"/usr/bin/env",
                                     "-i",
                                     "GATEWAY_INTERFACE=CGI/1.1",
                                     "SERVER_PROTOCOL=HTTP/1.0",
                                     "SERVER_SOFTWARE=TarvSMS Lite gateway simulator",
                                     "REQUEST_METHOD=" + method,
                                     "SCRIPT_FILENAME=" + script,
                                     "SCRIPT_NAME=" + scriptName,
                                     "QUERY_STRING=" + query,
                                     "REMOTE_ADDR=" + peer,
                                     "REDIRECT_STATUS=200",
                                     phpCgi};
    // Standard input comes from the null device, so a script gets no request body, and php-cgi
    // does not inherit the other descriptors; the working directory is the script's own.
    ProcessOptions options;
    options.inputFromNull = true;
    options.outputFile = outputFile;
    options.closeOtherDescriptors = true;
    options.workingDir = std::filesystem::path(script).parent_path().string();
    OsError error;
    pid_t pid = StartProcess(argv, options, error);
    if (pid < 0) {
        ::unlink(outputFile.c_str());
        return Refusal("503 Service Unavailable", "php-cgi could not be started");
    }
    // Polls every 10 ms rather than blocking, so a hanging script is killed at the 20-second limit
    // and reaped before the 504 answer.
    const auto deadline = std::chrono::steady_clock::now() + kScriptTimeLimit;
    int status = 0;
    bool ended = false;
    while (!ended) {
        pid_t done = ::waitpid(pid, &status, WNOHANG);
        // A waitpid failure other than EINTR also ends the wait; whatever the file holds is then
        // read.
        if (done == pid || (done < 0 && errno != EINTR)) {
            ended = true;
        } else if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            ::unlink(outputFile.c_str());
            return Refusal("504 Gateway Timeout", "The script did not finish");
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    // The whole output is read in binary, so the body's bytes pass through unchanged.
    std::ifstream in(outputFile, std::ios::binary);
    std::string output((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ::unlink(outputFile.c_str());
    return FromCgiOutput(output);
}

class PhpModule : public Module {
  public:
    const char* Name() const override { return "php"; }
    bool Start(Context& context) override {
        if (context.role == Role::Sms)
            context.webHandlers.emplace_back(AnswerPhpRequest);
        return true;
    }
};

} // namespace

// Returns false only when the request line has no space or its target is not under /php/.
// Otherwise it returns true with response set, including when the response is a refusal.
bool AnswerPhpRequest(const WebRequest& request, std::string& response) {
    // Request line: METHOD SP target SP version.
    const std::string& head = request.head;
    std::size_t lineEnd = head.find("\r\n");
    std::string line = head.substr(0, lineEnd);
    std::size_t space1 = line.find(' ');
    // With no second space, as in a request line without a version, the target runs to the end of
    // the line.
    std::size_t space2 = space1 == std::string::npos ? std::string::npos : line.find(' ', space1 + 1);
    if (space1 == std::string::npos)
        return false;
    const std::string method = line.substr(0, space1);
    const std::string target =
        line.substr(space1 + 1, space2 == std::string::npos ? std::string::npos : space2 - space1 - 1);
    // The raw target must begin with "/php/" exactly, so "/php" and "/phpx/a" are declined.
    if (target.rfind(kPhpPath, 0) != 0)
        return false;
    std::size_t question = target.find('?');
    const std::string rawPath = target.substr(0, question);
    // The query stays percent-encoded and is handed to the script as QUERY_STRING.
    const std::string query = question == std::string::npos ? "" : target.substr(question + 1);

    // Enablement and origin are checked before the path, so a disabled or remote-refused request
    // gets 403 whatever its path.
    if (!IsYes(Smsgw("PHPEnable", kFlagCapacity))) {
        response = Refusal("403 Forbidden", "Local PHP processing is not enabled");
        return true;
    }
    if (!IsLoopback(request.peerAddress) && !IsYes(Smsgw("PHPAllowRemote", kFlagCapacity))) {
        response = Refusal("403 Forbidden", "PHP scripts are served to this machine only");
        return true;
    }
    std::string path;
    // sizeof kPhpPath − 1 is 5, the length of "/php/"; decoding leaves that prefix intact, so
    // "/php/tools/a.php" is checked as "tools/a.php".
    if (!DecodePath(rawPath, path) || !IsContainedPath(path.substr(sizeof kPhpPath - 1))) {
        response = Refusal("403 Forbidden", "The path leaves the PHP directory");
        return true;
    }
    if (method != "GET" && method != "HEAD") {
        response = Refusal("405 Method Not Allowed", "Only GET and HEAD are served");
        return true;
    }
    const std::string directory = PhpDirectory();
    const std::string script = directory + path.substr(sizeof kPhpPath - 1);
    // A link inside the directory must not lead out of it either.
    std::error_code error;
    // canonical resolves every symbolic link and fails when the file is missing, which gives the
    // 404.
    const auto realDirectory = std::filesystem::canonical(directory, error);
    const auto realScript = std::filesystem::canonical(script, error);
    if (error || !std::filesystem::is_regular_file(realScript)) {
        response = Refusal("404 Not Found", "No such script");
        return true;
    }
    // The trailing slash keeps a sibling such as /x/php2/a.php from passing as inside /x/php.
    const std::string inside = realDirectory.string() + "/";
    if (realScript.string().rfind(inside, 0) != 0) {
        response = Refusal("403 Forbidden", "The path leaves the PHP directory");
        return true;
    }
    // The php-cgi path comes from the PHP-CGI.EXE key; an empty or non-regular path answers 503
    // before anything is started.
    const std::string phpCgi = Smsgw("PHP-CGI.EXE", kValueCapacity);
    if (phpCgi.empty() || !std::filesystem::is_regular_file(phpCgi, error)) {
        response = Refusal("503 Service Unavailable", "php-cgi is not configured");
        return true;
    }
    // SCRIPT_FILENAME gets the canonical path, and SCRIPT_NAME gets the decoded path with its
    // /php/ prefix.
    response = RunScript(phpCgi, realScript.string(), path, query, method, request.peerAddress);
    return true;
}

std::unique_ptr<Module> MakePhpModule() {
    return std::make_unique<PhpModule>();
}

} // namespace tarv::gwsim
