#pragma once

#include <algorithm>
#include <cstdio>
#include <vector>

// Median and p99 of a series of samples, printed as one line.
inline void printPercentiles(const char* label, std::vector<double> samples, const char* unit) {
    if (samples.empty())
        return;
    std::sort(samples.begin(), samples.end());
    auto at = [&](double q) {
        return samples[std::min(samples.size() - 1, size_t(q * samples.size()))];
    };
    std::printf("%-48s n=%zu median=%.2f %s p99=%.2f %s\n", label, samples.size(), at(0.5), unit,
                at(0.99), unit);
    std::fflush(stdout);
}
