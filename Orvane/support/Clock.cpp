#include "Orvane/support/Clock.h"

#include <QDateTime>

#include <chrono>

namespace {
class MonotonicClock final : public Clock {
public:
    double now() const override {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    double wallTime(double time) const override {
        return QDateTime::currentMSecsSinceEpoch() / 1000.0 + (time - now());
    }
};

class WallClock final : public Clock {
public:
    double now() const override { return QDateTime::currentMSecsSinceEpoch() / 1000.0; }
};
} // namespace

std::shared_ptr<Clock> Clock::system() {
    static const auto clock = std::make_shared<MonotonicClock>();
    return clock;
}

std::shared_ptr<Clock> Clock::wall() {
    static const auto clock = std::make_shared<WallClock>();
    return clock;
}
