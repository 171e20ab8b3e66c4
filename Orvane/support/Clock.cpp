#include "Orvane/support/Clock.h"

#include <QDateTime>

namespace {
class SystemClock final : public Clock {
public:
    double now() const override { return QDateTime::currentMSecsSinceEpoch() / 1000.0; }
};
} // namespace

std::shared_ptr<Clock> Clock::system() {
    static const auto clock = std::make_shared<SystemClock>();
    return clock;
}
