#pragma once

#include "Orvane/providers/BrowserProvider.h"
#include "Orvane/services/AnalyticsClient.h"
#include "Orvane/support/WaiterQueue.h"

#include <QList>
#include <QVariantMap>

// A provider whose browser is a list in memory. Fetches can be held until released, so a test
// decides when each provider finishes; closing removes the tab and shifts the positions of the
// tabs after it, as a browser does.
class TestProvider final : public BrowserProvider {
public:
    explicit TestProvider(BrowserDefinition definition)
        : definition_(std::move(definition)) {}

    const BrowserDefinition& definition() const override { return definition_; }
    QCoro::Task<QList<BrowserTab>> fetchTabs() override;
    QCoro::Task<void> activate(BrowserTab tab) override;
    QCoro::Task<TabCloseResult> close(BrowserTab tab) override;

    // A tab of this browser as its listing would give it (window id 10 × window index).
    BrowserTab tab(qint64 windowIndex, qint64 tabIndex, const QString& title,
                   const QString& url = {}) const;
    void setTabs(QList<BrowserTab> tabs) { tabs_ = std::move(tabs); }
    const QList<BrowserTab>& currentTabs() const { return tabs_; }

    bool holdFetches = false;
    void releaseFetches() { heldFetches_.resumeAll(true); }
    int heldFetchCount() const { return int(heldFetches_.size()); }
    int fetchCount = 0;

    std::optional<TabCloseResult> closeAnswer; // none: close the tab for real
    QList<BrowserTab> activated;

private:
    BrowserDefinition definition_;
    QList<BrowserTab> tabs_;
    WaiterQueue<bool> heldFetches_;
};

// Records what the manager reports to analytics.
class RecordingAnalyticsClient final : public AnalyticsClient {
public:
    void logEvent(const QString& name, const QVariantMap& parameters) override {
        events.append({name, parameters});
    }
    void setCrashKey(const QString&, const QString&) override {}
    QList<std::pair<QString, QVariantMap>> events;
};
