#pragma once

#include "Orvane/support/Clock.h"

#include <atomic>

// A clock that only moves when told to; safe to read from any thread.
class ManualClock final : public Clock {
public:
    explicit ManualClock(double start = 1'000'000.0)
        : seconds_(start) {}

    double now() const override { return seconds_.load(); }
    void advance(double seconds);

private:
    std::atomic<double> seconds_;
};
