#pragma once

#include <QString>
#include <QTemporaryDir>

// A process table that shows only the processes a test started, beside the kernel's socket
// tables: Orvane's discovery pointed at it (its `procRoot`) looks at the test's browsers alone,
// whatever browsers of the user's run on the same machine.
class ProcessView {
public:
    ProcessView();
    // The view every browser this test process starts (ChromiumProcess, FirefoxProcess) joins.
    static ProcessView& ofThisTest();
    ProcessView(const ProcessView&) = delete;
    ProcessView& operator=(const ProcessView&) = delete;

    // Shows the process with this id (as /proc shows it, for as long as it runs).
    void show(qint64 pid);
    QString root() const { return dir_.path(); }

private:
    QTemporaryDir dir_;
};
