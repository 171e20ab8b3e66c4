#include "TestProvider.h"

QCoro::Task<QList<BrowserTab>> TestProvider::fetchTabs() {
    ++fetchCount;
    if (holdFetches) {
        auto waiting = heldFetches_.wait();
        co_await waiting;
    }
    // co_return of a member would move it away (QCoro takes the value by forwarding reference)
    QList<BrowserTab> listed = tabs_;
    co_return listed;
}

QCoro::Task<void> TestProvider::activate(BrowserTab tab) {
    activated.append(tab);
    co_return;
}

QCoro::Task<TabCloseResult> TestProvider::close(BrowserTab tab) {
    if (closeAnswer) {
        const TabCloseResult answer = *closeAnswer;
        co_return answer;
    }
    qsizetype position = -1;
    for (qsizetype i = 0; i < tabs_.size() && position < 0; ++i) {
        if (tabs_[i].nativeTabId == tab.nativeTabId)
            position = i;
    }
    if (position < 0)
        co_return TabCloseResult::tabNotFound();
    const BrowserTab removed = tabs_.takeAt(position);
    // positions after the closed tab shift left, and with them the positional ids
    for (BrowserTab& other : tabs_) {
        if (other.windowIndex == removed.windowIndex && other.tabIndex > removed.tabIndex) {
            other.tabIndex -= 1;
            other.id = BrowserTab::makeId(other.providerId, other.windowId, other.windowIdString,
                                          other.windowIndex, other.tabIndex);
        }
    }
    co_return TabCloseResult::closed(TabCloseVerification::nativeId);
}

BrowserTab TestProvider::tab(qint64 windowIndex, qint64 tabIndex, const QString& title,
                             const QString& url) const {
    static int nextNativeId = 1;
    BrowserTab tab;
    tab.browserName = definition_.name;
    tab.providerId = definition_.id;
    tab.windowId = 10 * windowIndex;
    tab.windowIndex = windowIndex;
    tab.tabIndex = tabIndex;
    tab.title = title;
    tab.url = url.isEmpty() ? QStringLiteral("https://example.com/") + title : url;
    tab.nativeTabId = QString::number(nextNativeId++);
    tab.id = BrowserTab::makeId(tab.providerId, tab.windowId, std::nullopt, windowIndex, tabIndex);
    return tab;
}
