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

    QString listingSource() const override;
    // By Arc's tab id; none (unsupported) for an id that is not safe to write into a script.
    std::optional<QString> closeSource(const BrowserTab& tab) const override;
    // Raises the window by its Arc id, focuses the space and selects the tab; none when the
    // record names no Arc window.
    std::optional<QString> targetedActivationSource(const BrowserTab& tab) const;
    // The fallback: the window and tab by position.
    QString indexActivationSource(const BrowserTab& tab) const;

    bool debugWindowLabelEnabled() const { return debugWindowLabelEnabled_; }

    // Only ids of ASCII letters, digits and "-" are ever written into a script.
    static bool isValidTabIdentifier(const QString& tabId);
    static QList<BrowserTab> readListing(const QString& answer, const BrowserDefinition& definition,
                                         bool debugWindowLabelEnabled = true);

private:
    enum class Activation { succeeded, failed, tryByIndex };
    // Arc's window id and the space position, from the record's windowIdString.
    struct WindowPlace {
        QString windowId;
        qint64 spaceIndex = 0;
    };
    static WindowPlace windowPlace(const BrowserTab& tab);
    QCoro::Task<Activation> activateTargeted(QString source);

    bool debugWindowLabelEnabled_;
};
