#pragma once

#include "Orvane/platform/ProcessTable.h"

#include <QHash>

#include <chrono>

// Reads the wanted processes of a process table again and again (before every script), looking
// only at what may have changed since the last reading: a process whose executable was not
// wanted, or could not be read, is passed over until `recheckAfter` has gone by, as it may since
// have become a wanted one by exec (a launcher script execs the browser). New processes and
// wanted ones are read in full every time, and a process gone is gone at once.
class ProcessTableReader {
public:
    static constexpr std::chrono::milliseconds defaultRecheckAfter{1000};

    ProcessTableReader(QString procRoot, WantedExecutable wanted,
                       std::chrono::milliseconds recheckAfter = defaultRecheckAfter);

    QList<ProcessInfo> read();

private:
    using Time = std::chrono::steady_clock::time_point;

    const QString procRoot_;
    const WantedExecutable wanted_;
    const std::chrono::milliseconds recheckAfter_;
    QHash<qint64, Time> passedOver_; // by pid: since when
};
