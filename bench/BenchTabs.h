#pragma once

#include "Orvane/model/BrowserDefinition.h"
#include "Orvane/model/BrowserTab.h"

#include <QList>
#include <QRandomGenerator>

#include <vector>

// `total` lifelike tabs spread at random over the 14 catalogue browsers, one list per browser in
// catalogue order; the same tabs on every run.
inline std::vector<QList<BrowserTab>> providerLists(int total) {
    const auto& catalogue = BrowserDefinition::supportedBrowsers();
    std::vector<QList<BrowserTab>> lists(size_t(catalogue.size()));
    QRandomGenerator random(42);
    const QStringList words{"Inbox", "Calendar",      "Docs",      "Pull request",
                            "Café",  "News",          "Search",    "Maps",
                            "Video", "Issue tracker", "Dashboard", "Settings"};
    for (int i = 0; i < total; ++i) {
        const auto provider = size_t(random.bounded(catalogue.size()));
        const BrowserDefinition& definition = catalogue[qsizetype(provider)];
        BrowserTab tab;
        tab.providerId = definition.id;
        tab.browserName = definition.name;
        tab.windowIndex = random.bounded(1, 20);
        tab.tabIndex = random.bounded(1, 60);
        tab.windowId = 100 + tab.windowIndex;
        tab.title = words[random.bounded(words.size())] + QStringLiteral(" — item %1").arg(i);
        tab.url = QStringLiteral("https://site%1.example.com/path/%2?q=%3")
                      .arg(random.bounded(500))
                      .arg(i)
                      .arg(random.bounded(100000));
        tab.id = BrowserTab::makeId(tab.providerId, tab.windowId, std::nullopt, tab.windowIndex,
                                    tab.tabIndex);
        lists[provider].append(tab);
    }
    return lists;
}
