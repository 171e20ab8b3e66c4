#pragma once

#include "Orvane/platform/ProcessTable.h"

#include <QHash>

#include <chrono>

// Reads the wanted processes of a process table again and again (before every script), looking
// only at what may have changed since the last reading: a process whose executable was not
// wanted, or could not be read, is passed over until `recheckAfter` has gone by, as it may since
// have become a wanted one by exec (a launcher script execs the browser). Wanted processes are
// read in full every time, so one that ended is gone at once; which processes there are is
// listed again once the last listing is `relistAfter` old (listing /proc costs as much as the
// rest), so a new process is seen within that time.
class ProcessTableReader {
public:
    static constexpr std::chrono::milliseconds defaultRecheckAfter{1000};
    // as long as the workspace keeps its process table: a browser started more recently is not
    // taken for running anyway
    static constexpr std::chrono::milliseconds defaultRelistAfter{250};

    ProcessTableReader(QString procRoot, WantedExecutable wanted,
                       std::chrono::milliseconds recheckAfter = defaultRecheckAfter,
                       std::chrono::milliseconds relistAfter = defaultRelistAfter);

    QList<ProcessInfo> read();

private:
    using Time = std::chrono::steady_clock::time_point;

    const QString procRoot_;
    const WantedExecutable wanted_;
    const std::chrono::milliseconds recheckAfter_;
    const std::chrono::milliseconds relistAfter_;
    QList<qint64> listed_;
    Time listedAt_;
    QHash<qint64, Time> passedOver_; // by pid: since when
};
