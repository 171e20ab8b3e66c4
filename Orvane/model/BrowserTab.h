#pragma once

#include <QString>
#include <QUuid>

#include <optional>

// One open tab as a provider listed it. Ids are positional and valid only for this process run,
// so activation and closing work from the whole record, never from the id alone.
struct BrowserTab {
    QString id;
    QString browserName;
    QUuid providerId;
    qint64 windowId = 0;                   // the browser's window id; 0 when none was listed
    std::optional<QString> windowIdString; // Arc: "<window id>||||<space id>||||<space position>"
    qint64 windowIndex = 0;                // 1-based; 0 when none was listed
    qint64 tabIndex = 0;                   // 1-based within the window (Arc: within the space)
    QString title;
    QString url;
    std::optional<QString> nativeTabId;

    // "<provider uuid>|<window part>|<tabIndex>", where the window part is a non-empty
    // windowIdString, else "w<windowId>" when windowId is not 0, else "i<windowIndex>".
    static QString makeId(const QUuid& providerId, qint64 windowId,
                          const std::optional<QString>& windowIdString, qint64 windowIndex,
                          qint64 tabIndex);

    // Whether `id` has the form makeId gives ("<canonical uuid>|w<n>|<n>", "…|i<n>|<n>", or
    // Arc's "…|<window>||||<space>||||<n>|<n>"): only such an id names a browser and a window.
    static bool isWellFormedId(const QString& id);

    // Identity is the id alone: the other fields may change between listings.
    friend bool operator==(const BrowserTab& a, const BrowserTab& b) { return a.id == b.id; }
};

size_t qHash(const BrowserTab& tab, size_t seed = 0);

template <> struct std::hash<BrowserTab> {
    size_t operator()(const BrowserTab& tab) const noexcept { return qHash(tab); }
};
