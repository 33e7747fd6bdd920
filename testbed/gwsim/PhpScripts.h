#pragma once
// Local PHP processing of the simulated gateway: requests under /php/ on the web port run the
// script of that name in the PHP directory through php-cgi ([SMSGW] PHP-CGI.EXE), while
// [SMSGW] PHPEnable is on; only clients on loopback are served unless PHPAllowRemote is on, and a
// path that would leave the PHP directory is refused.

#include "testbed/gwsim/Simulator.h"

#include <string>

namespace tarv::gwsim {

// Answers a request for a path under /php/ (true, with the whole HTTP response); false for any
// other path, which is left to the other handlers.
bool AnswerPhpRequest(const WebRequest& request, std::string& response);

} // namespace tarv::gwsim
