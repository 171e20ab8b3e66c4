#include "Orvane/services/UpdateCheckOutcome.h"

#include <QCoreApplication>

namespace {
QString tr(const char* text) {
    return QCoreApplication::translate("AppUpdater", text);
}
} // namespace

QString UpdateCheckOutcome::title() const {
    switch (kind) {
    case Kind::upToDate:
        return tr("You're up to date");
    case Kind::available:
        return tr("Version %1 is available").arg(version);
    case Kind::notConfigured:
        return tr("No update feed is configured");
    case Kind::failed:
        return tr("Update check failed");
    }
    return {};
}

QString UpdateCheckOutcome::message() const {
    switch (kind) {
    case Kind::upToDate:
        return tr("Orvane %1 is the newest version available.").arg(version.toHtmlEscaped());
    case Kind::available:
        return tr("<a href=\"%1\">Download Orvane %2</a>")
            .arg(link.toString(QUrl::FullyEncoded).toHtmlEscaped(), version.toHtmlEscaped());
    case Kind::notConfigured:
        return tr("Orvane looks for new versions only when a release feed address is set "
                  "(the setting \"updateFeedURL\"). Updates installed through your package "
                  "manager arrive with your system's updates.");
    case Kind::failed:
        return tr("Orvane could not read the release feed: %1").arg(error.toHtmlEscaped());
    }
    return {};
}
