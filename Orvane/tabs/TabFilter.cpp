#include "Orvane/tabs/TabFilter.h"

#include <QStringMatcher>

namespace TabFilter {
namespace {
bool matches(const BrowserTab& tab, const QStringMatcher& matcher) {
    return matcher.indexIn(tab.title) >= 0 || matcher.indexIn(tab.url) >= 0;
}
} // namespace

bool matches(const BrowserTab& tab, const QString& searchText) {
    return matches(tab, QStringMatcher(searchText, Qt::CaseInsensitive));
}

QList<BrowserTab> filteredTabs(const QList<BrowserTab>& tabs, const QString& searchText) {
    if (searchText.isEmpty())
        return tabs;
    // one matcher for the whole list: its skip table is built once
    const QStringMatcher matcher(searchText, Qt::CaseInsensitive);
    QList<BrowserTab> result;
    for (const BrowserTab& tab : tabs) {
        if (matches(tab, matcher))
            result.append(tab);
    }
    return result;
}

} // namespace TabFilter
