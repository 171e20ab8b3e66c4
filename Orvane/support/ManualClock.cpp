#include "Orvane/support/ManualClock.h"

void ManualClock::advance(double seconds) {
    double current = seconds_.load();
    while (!seconds_.compare_exchange_weak(current, current + seconds)) {
    }
}
