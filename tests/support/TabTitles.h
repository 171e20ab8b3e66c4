#pragma once

#include "Orvane/model/BrowserTab.h"

#include <QList>
#include <QStringList>

#include <optional>

// The titles of a listing, in its order: what most tab tests compare.
inline QStringList titles(const QList<BrowserTab>& tabs) {
    QStringList result;
    for (const BrowserTab& tab : tabs)
        result.append(tab.title);
    return result;
}

// The first tab of a listing with this title.
inline std::optional<BrowserTab> findTab(const QList<BrowserTab>& tabs, const QString& title) {
    for (const BrowserTab& tab : tabs) {
        if (tab.title == title)
            return tab;
    }
    return std::nullopt;
}
