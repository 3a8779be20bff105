#pragma once

#include <cstdint>
#include <cstdio>

namespace test {

// What the kernel says is available for new allocations (MemAvailable), in bytes; 0 when it
// does not say. For tests of images too large for every machine, which skip with the figure.
inline std::uint64_t MemoryAvailable()
{
    std::FILE* f = std::fopen("/proc/meminfo", "r");
    if (!f)
        return 0;
    unsigned long long kib = 0;
    char line[128];
    bool found = false;
    while (!found && std::fgets(line, sizeof line, f))
        found = std::sscanf(line, "MemAvailable: %llu kB", &kib) == 1;
    std::fclose(f);
    return found ? std::uint64_t(kib) << 10 : 0;
}

} // namespace test
