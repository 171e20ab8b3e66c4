#pragma once

#include "Orvane/providers/ScriptedBrowserProvider.h"

// Serves Arc, whose windows hold spaces and whose spaces hold tabs, all named by text ids.
// Titles are labelled with their window and space ("[Arc W1 ●Work] "), the record keeps
// window id, space id and space position, and closing goes by Arc's own tab id.
class ArcBrowserProvider final : public ScriptedBrowserProvider {
public:
    explicit ArcBrowserProvider(BrowserDefinition definition, bool debugWindowLabelEnabled = true,
                                ProviderEnvironment environment = {});

    QCoro::Task<QList<BrowserTab>> fetchTabs() override;
    QCoro::Task<void> activate(BrowserTab tab) override;
    QCoro::Task<TabCloseResult> close(BrowserTab tab) override;

    bool debugWindowLabelEnabled() const { return debugWindowLabelEnabled_; }

    // Only ids of ASCII letters, digits and "-" are ever written into a script.
    static bool isValidTabIdentifier(const QString& tabId);
    static QList<BrowserTab> readListing(const QString& answer, const BrowserDefinition& definition,
                                         bool debugWindowLabelEnabled = true);

private:
    enum class Activation { succeeded, failed, tryByIndex };
    QCoro::Task<Activation> activateTargeted(QString windowId, qint64 spaceIndex, qint64 tabIndex);
    QCoro::Task<Activation> activateByIndex(qint64 windowIndex, qint64 tabIndex);

    bool debugWindowLabelEnabled_;
};
