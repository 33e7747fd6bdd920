#pragma once
// Writes a daily-counter file as the services do.

#include "TempTree.h"
#include "status/DailyCounter.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tarv::testing {

// A year's counts rising by one a day: day k (from 1) holds first + k - 1.
inline std::vector<std::uint32_t> Ramp(std::uint32_t first) {
    std::vector<std::uint32_t> counts(kCounterDays);
    for (std::size_t k = 0; k < counts.size(); ++k)
        counts[k] = first + static_cast<std::uint32_t>(k);
    return counts;
}

// A counter file holding counts (little-endian), cut to byteLength when given.
inline void PutCounter(const std::string& path, const std::vector<std::uint32_t>& counts,
                       std::size_t byteLength = std::string::npos) {
    std::string bytes;
    for (std::uint32_t c : counts)
        for (int shift = 0; shift < 32; shift += 8)
            bytes.push_back(static_cast<char>((c >> shift) & 0xFF));
    if (byteLength != std::string::npos)
        bytes.resize(byteLength);
    WriteFile(path, bytes);
}

} // namespace tarv::testing
