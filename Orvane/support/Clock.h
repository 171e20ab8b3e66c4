#pragma once

#include <memory>

// Where "now" comes from. Times are seconds (wall clock) as doubles; tests inject a ManualClock.
class Clock {
public:
    virtual ~Clock() = default;
    virtual double now() const = 0;

    // The process-wide wall clock.
    static std::shared_ptr<Clock> system();
};
