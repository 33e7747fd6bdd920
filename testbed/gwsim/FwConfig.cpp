// fwconfig: the firewall tool stand-in. The console starts it with a program path and a display
// name when it installs a service; this stand-in only records each call, one line per call with
// the arguments separated by tabs, in "fwconfig.log" in the program-data directory.
#include "libs/acct/AcctLib.h"

#include <cstdio>

int main(int argc, char** argv) {
    std::string log = tarv::GetProgramDataDirectory() + "fwconfig.log";
    std::FILE* file = std::fopen(log.c_str(), "a");
    if (file == nullptr)
        return 1;
    for (int i = 1; i < argc; ++i)
        std::fprintf(file, "%s%s", i > 1 ? "\t" : "", argv[i]);
    std::fputc('\n', file);
    std::fclose(file);
    return 0;
}
