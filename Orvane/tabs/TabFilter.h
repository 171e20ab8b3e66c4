#pragma once

#include "Orvane/model/BrowserTab.h"

#include <QList>

// The one matching rule of the panel's search and the agents' search tool: the title or the URL
// contains the search text, letter case ignored, diacritics significant, nothing trimmed.
namespace TabFilter {
bool matches(const BrowserTab& tab, const QString& searchText);
// Every matching tab in the given order; all tabs for an empty search text.
QList<BrowserTab> filteredTabs(const QList<BrowserTab>& tabs, const QString& searchText);
} // namespace TabFilter
