#pragma once

#include <QString>
#include <QUrl>

// What one update check found, and how the dialog puts it.
struct UpdateCheckOutcome {
    enum class Kind { upToDate, available, notConfigured, failed };
    Kind kind = Kind::notConfigured;
    QString version; // available: the newer version; upToDate: ours
    QUrl link;       // available: where to get it (http or https only)
    QString error;   // failed

    QString title() const;
    // Rich text (the link of an available version is clickable).
    QString message() const;
};
