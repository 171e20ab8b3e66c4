#include "Orvane/platform/ProcessTableReader.h"

ProcessTableReader::ProcessTableReader(QString procRoot, WantedExecutable wanted,
                                       std::chrono::milliseconds recheckAfter)
    : procRoot_(std::move(procRoot))
    , wanted_(std::move(wanted))
    , recheckAfter_(recheckAfter) {}

QList<ProcessInfo> ProcessTableReader::read() {
    const Time now = std::chrono::steady_clock::now();
    QList<ProcessInfo> processes;
    QHash<qint64, Time> passedOver;
    for (const qint64 pid : processIds(procRoot_)) {
        const auto since = passedOver_.constFind(pid);
        if (since != passedOver_.constEnd() && now - *since < recheckAfter_) {
            passedOver.insert(pid, *since);
            continue;
        }
        if (std::optional<ProcessInfo> process = readProcess(procRoot_, pid, wanted_))
            processes.append(std::move(*process));
        else
            passedOver.insert(pid, now);
    }
    passedOver_ = std::move(passedOver); // only processes still running
    return processes;
}
