#pragma once

#include "Orvane/providers/ScriptedBrowserProvider.h"

// Serves the Chromium family (Chrome, Brave, Edge, Opera, Vivaldi, ...). Tabs carry the
// browser's own tab id, so closing finds the tab by that id wherever it moved.
class ChromiumBrowserProvider final : public ScriptedBrowserProvider {
public:
    explicit ChromiumBrowserProvider(BrowserDefinition definition,
                                     ProviderEnvironment environment = {});

    QCoro::Task<QList<BrowserTab>> fetchTabs() override;
    QCoro::Task<void> activate(BrowserTab tab) override;

    QString listingSource() const override;
    // By the browser's tab id when the tab has a numeric one, else by position and URL.
    std::optional<QString> closeSource(const BrowserTab& tab) const override;
    QString activationSource(const BrowserTab& tab) const;

    // The tabs of a listing answer, in line order.
    static QList<BrowserTab> readListing(const QString& answer,
                                         const BrowserDefinition& definition);
};
