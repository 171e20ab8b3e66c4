#include "Orvane/tabs/TabFilter.h"

namespace TabFilter {

bool matches(const BrowserTab& tab, const QString& searchText) {
    return tab.title.contains(searchText, Qt::CaseInsensitive) ||
           tab.url.contains(searchText, Qt::CaseInsensitive);
}

QList<BrowserTab> filteredTabs(const QList<BrowserTab>& tabs, const QString& searchText) {
    if (searchText.isEmpty())
        return tabs;
    QList<BrowserTab> result;
    for (const BrowserTab& tab : tabs) {
        if (matches(tab, searchText))
            result.append(tab);
    }
    return result;
}

} // namespace TabFilter
