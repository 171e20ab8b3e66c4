#pragma once

#include <memory>

// Where "now" comes from, in seconds as doubles; tests inject a ManualClock.
class Clock {
public:
    virtual ~Clock() = default;
    virtual double now() const = 0;
    // `time` of this clock as seconds since the Unix epoch, for showing it as a date.
    virtual double wallTime(double time) const { return time; }

    // The process-wide clock of every duration, cooldown and time limit: monotonic, so a step
    // of the wall clock (a user setting the date, NTP) never lengthens or ends one. Its zero is
    // arbitrary.
    static std::shared_ptr<Clock> system();
    // The wall clock, for times kept beyond this run (a cache's age).
    static std::shared_ptr<Clock> wall();
};
