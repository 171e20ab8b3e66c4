#pragma once

#include "Orvane/providers/ScriptedBrowserProvider.h"

// Serves Safari and Orion. Their tabs have no id of their own, so a tab is found again by its
// window id and position, and closing always verifies the page first.
class WebKitBrowserProvider final : public ScriptedBrowserProvider {
public:
    explicit WebKitBrowserProvider(BrowserDefinition definition,
                                   ProviderEnvironment environment = {});

    QCoro::Task<QList<BrowserTab>> fetchTabs() override;
    QCoro::Task<void> activate(BrowserTab tab) override;
    QCoro::Task<TabCloseResult> close(BrowserTab tab) override;

    static QList<BrowserTab> readListing(const QString& answer,
                                         const BrowserDefinition& definition);
};
