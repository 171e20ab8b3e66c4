#pragma once

#include <algorithm>
#include <cstdio>
#include <vector>

// The sample at quantile q (0..1) of a series; 0 for no samples.
inline double quantile(std::vector<double> samples, double q) {
    if (samples.empty())
        return 0;
    std::sort(samples.begin(), samples.end());
    return samples[std::min(samples.size() - 1, size_t(q * samples.size()))];
}

inline double median(const std::vector<double>& samples) {
    return quantile(samples, 0.5);
}

// Median and p99 of a series of samples, printed as one line.
inline void printPercentiles(const char* label, std::vector<double> samples, const char* unit) {
    if (samples.empty())
        return;
    auto at = [&](double q) { return quantile(samples, q); };
    std::printf("%-48s n=%zu median=%.2f %s p99=%.2f %s\n", label, samples.size(), at(0.5), unit,
                at(0.99), unit);
    std::fflush(stdout);
}

// One figure of the table beside its goal, marked met or not. Lines start with "GOAL"
// so that scripts/run-benchmarks.sh gathers them into one table at the end.
inline void printGoal(const char* figure, const char* measured, const char* goal, bool met) {
    std::printf("GOAL %-7s | %-62s | %-44s | %s\n", met ? "met" : "NOT met", figure, measured,
                goal);
    std::fflush(stdout);
}

// A goal that could not be measured in this run (a browser did not start …).
inline void printGoalUnmeasured(const char* figure, const char* why, const char* goal) {
    std::printf("GOAL %-7s | %-62s | %-44s | %s\n", "NOT met", figure, why, goal);
    std::fflush(stdout);
}
