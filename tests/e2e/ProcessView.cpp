#include "ProcessView.h"

#include <QFile>

ProcessView::ProcessView() {
    // the socket tables of this network namespace: the ownership check reads them
    QFile::link(QStringLiteral("/proc/net"), dir_.filePath(QStringLiteral("net")));
}

void ProcessView::show(qint64 pid) {
    const QString id = QString::number(pid);
    QFile::link(QStringLiteral("/proc/") + id, dir_.filePath(id));
}

ProcessView& ProcessView::ofThisTest() {
    static ProcessView view;
    return view;
}
