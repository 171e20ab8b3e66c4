#pragma once

#include "Orvane/favicons/FaviconSource.h"
#include "Orvane/model/BrowserTab.h"
#include "Orvane/providers/TabCloseResult.h"
#include "Orvane/support/WaiterQueue.h"

#include <QHash>
#include <QIcon>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class Analytics;
class BrowserProvider;
class Clock;
class FaviconService;
class UserDefaults;
struct ProviderEnvironment;

// The one model of open tabs: gathers every browser's tabs concurrently into one list in
// catalogue, window and tab order, keeps the selection across reloads, folds bursts of reload
// requests into at most one follow-up load, and switches to or closes tabs through their
// providers. It also keeps the tab rows' site icons: one fetch task per tab, the icons by tab id,
// dropped when their tabs go or the favicon settings change. Main thread only.
//
// Coroutine hazard: operations take tabs by value; the lists may change at every suspension.
// A favicon task never touches the manager after it was cancelled or the manager is gone.
class BrowserTabsManager final : public QObject, public FaviconSource {
    Q_OBJECT
    Q_PROPERTY(QList<BrowserTab> tabs READ tabs NOTIFY tabsChanged)
    Q_PROPERTY(std::optional<BrowserTab> selectedTab READ selectedTab WRITE setSelectedTab NOTIFY
                   selectedTabChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(FaviconMap faviconsByTabID READ faviconsByTabID NOTIFY faviconsByTabIDChanged)

public:
    using FaviconMap = QHash<QString, QImage>;
    static constexpr double defaultReloadCoalesceWindow = 0.25; // seconds
    static constexpr double defaultCloseSettleDelay = 0.4;      // seconds

    struct Options {
        double reloadCoalesceWindow = defaultReloadCoalesceWindow;
        // the pause after a successful close, letting the browser settle before reloading
        double closeSettleDelay = defaultCloseSettleDelay;
        std::function<void()> alertSound; // none: the system's alert sound
        UserDefaults* defaults = nullptr; // none: the user's settings
        // none: a service of the manager's own over `defaults`
        std::shared_ptr<FaviconService> faviconService;
    };

    BrowserTabsManager(std::vector<std::unique_ptr<BrowserProvider>> providers,
                       std::shared_ptr<Clock> clock, Analytics& analytics, Options options,
                       QObject* parent = nullptr);
    ~BrowserTabsManager() override;

    // The process-wide manager with one provider per catalogue browser.
    static BrowserTabsManager& shared();
    // One provider per catalogue browser, in catalogue order, chosen by engine.
    static std::vector<std::unique_ptr<BrowserProvider>>
    catalogueProviders(const ProviderEnvironment& environment);

    const QList<BrowserTab>& tabs() const { return tabs_; }
    std::optional<BrowserTab> selectedTab() const { return selectedTab_; }
    void setSelectedTab(std::optional<BrowserTab> tab);
    bool isLoading() const { return isLoading_; }
    bool pendingReload() const { return pendingReload_; }
    const QSet<QString>& closingTabIDs() const { return closingTabIDs_; }
    const std::vector<std::unique_ptr<BrowserProvider>>& providers() const { return providers_; }

    // The filtered list exactly as the panel shows it; assigned by the panel's view.
    // `searching`: the list is narrowed by typed text. An empty list then means the search
    // matches nothing, and the moves, closing and activating the selection act on nothing; an
    // empty list without a search (the view not shown yet) stands for `tabs`.
    const QList<BrowserTab>& visibleTabs() const { return visibleTabs_; }
    void setVisibleTabs(QList<BrowserTab> tabs, bool searching = false) {
        visibleTabs_ = std::move(tabs);
        searching_ = searching;
    }
    bool isSearching() const { return searching_; }

    // Starts a load, or records the wish for one; returns at once. `force`: the caller needs
    // data newer than any load already running.
    void loadTabs(bool force);
    // The merged list of the next load to finish (starting one when none runs).
    QCoro::Task<QList<BrowserTab>> refreshTabs();

    BrowserProvider* provider(const QUuid& providerId) const;
    std::optional<QIcon> browserIcon(const BrowserTab& tab) const;

    void selectNextTab();
    void selectPreviousTab();

    // Returns at once; the provider brings the tab to the front afterwards.
    void activateTab(BrowserTab tab);
    // Return in the panel: activates the selection when the list shows it (the list's record);
    // a selection the user cannot see is not acted on. False when nothing was activated.
    bool activateSelectedTab();
    // `source` names who asked: "panel" or "mcp".
    QCoro::Task<TabCloseResult> closeTab(BrowserTab tab, QString source);
    QCoro::Task<void> closeSelectedTab();

    // Site icons of the rows (FaviconSource).
    const FaviconMap& faviconsByTabID() const { return faviconsByTabID_; }
    std::optional<QImage> favicon(const QString& tabId) const override;
    void loadFavicon(const BrowserTab& tab, int pixelSize) override;
    void loadFavicons(const QList<BrowserTab>& tabs, int pixelSize) override;
    void clearFavicons() override;
    int currentFaviconPixelSize() const override { return currentFaviconPixelSize_; }
    void setCurrentFaviconPixelSize(int pixelSize) override {
        currentFaviconPixelSize_ = pixelSize;
    }
    void observeFavicons(QObject* context, std::function<void()> changed) override;
    // Ids of the tabs whose icon is being fetched.
    QList<QString> faviconTaskTabIDs() const { return faviconTasksByTabID_.keys(); }
    FaviconService& faviconService() const { return *faviconService_; }

    // Stable merge of per-provider lists: provider position (unknown providers last), then
    // window index, then tab index.
    static QList<BrowserTab> mergeTabs(const std::vector<QList<BrowserTab>>& lists,
                                       const QHash<QUuid, int>& providerOrder);

signals:
    void tabsChanged();
    void selectedTabChanged();
    void isLoadingChanged();
    void faviconsByTabIDChanged();

private:
    QCoro::Task<void> runLoad();
    // The browsers that answered so far, merged with the others' rows of the last load.
    void applyPartialLoad(const QHash<QUuid, QList<BrowserTab>>& arrived,
                          const QHash<QUuid, int>& providerOrder);
    void applyLoad(QList<BrowserTab> merged);
    QCoro::Task<void> runActivation(BrowserTab tab);
    QCoro::Task<TabCloseResult> closeWithProvider(BrowserTab tab, QString source);
    // `visibleTabs`, or `tabs` while nothing is visible and no search narrows the list.
    const QList<BrowserTab>& navigationList() const;
    void moveSelection(int step);
    void setLoading(bool loading);
    struct FaviconTask;
    static QCoro::Task<void> runFaviconTask(QPointer<BrowserTabsManager> manager,
                                            FaviconService& service, QString url, QString id,
                                            int pixelSize, std::shared_ptr<FaviconTask> task);
    void finishFaviconTask(const QString& id, const std::optional<QImage>& image,
                           const QString& key);
    bool showsFavicons() const;
    void pruneFavicons();
    bool showsSameSite(const QString& key, const BrowserTab* tab) const;
    std::optional<BrowserTab> selectionAfterClose(const BrowserTab& closed,
                                                  const std::optional<BrowserTab>& neighbour,
                                                  const QList<BrowserTab>& refreshed) const;

    std::vector<std::unique_ptr<BrowserProvider>> providers_;
    std::shared_ptr<Clock> clock_;
    Analytics& analytics_;
    Options options_;

    QList<BrowserTab> tabs_;
    std::optional<BrowserTab> selectedTab_;
    QList<BrowserTab> visibleTabs_;
    bool searching_ = false;
    bool isLoading_ = false;
    bool pendingReload_ = false;
    std::optional<double> currentLoadStartedAt_;
    WaiterQueue<QList<BrowserTab>> refreshWaiters_;
    QSet<QString> closingTabIDs_;

    UserDefaults& defaults_;
    std::shared_ptr<FaviconService> faviconService_;
    FaviconMap faviconsByTabID_;
    QHash<QString, QString> faviconKeysByTabID_; // the "host#size" each held icon was fetched for
    // what each row asked for last ("host#size", or empty for a page without one, and the size):
    // a listed tab whose page moved to another site gets that site's icon
    QHash<QString, std::pair<QString, int>> faviconRequestsByTabID_;
    QHash<QString, std::shared_ptr<FaviconTask>> faviconTasksByTabID_;
    int currentFaviconPixelSize_ = 16;
};
