// The received MMS header reader over arbitrary contents, and the content-location check over
// every location it finds: a resolved path must stay below the store.
#include "queues/MessageFiles.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    tarv::MmsHeader header;
    if (!tarv::ParseMmsHeader(bytes, header)) {
        return 0;
    }
    if (header.from.size() > tarv::kMmsAddressChars || header.to.size() > tarv::kMmsAddressChars ||
        header.subject.size() > tarv::kMmsSubjectChars || header.text.size() > tarv::kMaxMmsHeaderBytes) {
        __builtin_trap();
    }
    const std::string store = "/nonexistent-tarv-fuzz-store/";
    for (const tarv::MmsContentLocation& content : header.contents) {
        std::string path;
        if (!tarv::ResolveContentLocation(store, content.location, path)) {
            continue;
        }
        const std::string relative = "/" + path.substr(store.size()) + "/";
        if (path.compare(0, store.size(), store) != 0 || relative.find("/../") != std::string::npos ||
            relative.find("/./") != std::string::npos || relative.find("//") != std::string::npos) {
            __builtin_trap();
        }
    }
    return 0;
}
