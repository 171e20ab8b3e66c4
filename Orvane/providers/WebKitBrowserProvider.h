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

    QString listingSource() const override;
    // Always by position and URL: these tabs have no id of their own.
    std::optional<QString> closeSource(const BrowserTab& tab) const override;
    QString activationSource(const BrowserTab& tab) const;

    static QList<BrowserTab> readListing(const QString& answer,
                                         const BrowserDefinition& definition);
};
