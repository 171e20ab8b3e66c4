#include "Orvane/tabs/BrowserTabsManager.h"

#include "Orvane/favicons/FaviconService.h"
#include "Orvane/model/BrowserDefinition.h"
#include "Orvane/platform/AlertSound.h"
#include "Orvane/platform/UserDefaults.h"
#include "Orvane/providers/ArcBrowserProvider.h"
#include "Orvane/providers/ChromiumBrowserProvider.h"
#include "Orvane/providers/FirefoxBrowserProvider.h"
#include "Orvane/providers/WebKitBrowserProvider.h"
#include "Orvane/services/Analytics.h"
#include "Orvane/support/Clock.h"
#include "Orvane/support/Print.h"
#include "Orvane/support/Signpost.h"
#include "Orvane/support/TaskGroup.h"

#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <chrono>

namespace {
const Signpost& tabsSignpost() {
    static const Signpost signpost(QStringLiteral("com.orvane.perf"), QStringLiteral("Tabs"));
    return signpost;
}

QCoro::Task<QList<BrowserTab>>
loadProviderTabs(BrowserProvider* provider,
                 std::function<void(const QUuid&, const QList<BrowserTab>&)> arrived) {
    const QString name = provider->definition().name;
    const QUuid id = provider->definition().id;
    Signpost::Interval interval = tabsSignpost().begin("ProviderLoadTabs", name);
    auto fetching = provider->fetchTabs();
    QList<BrowserTab> tabs = co_await fetching;
    interval.end(QStringLiteral("%1 tabs=%2").arg(name).arg(tabs.size()));
    arrived(id, tabs);
    co_return tabs;
}

// The same rows, as the panel draws them.
bool sameRows(const QList<BrowserTab>& a, const QList<BrowserTab>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const BrowserTab& x, const BrowserTab& y) {
                          return x.id == y.id && x.title == y.title && x.url == y.url &&
                                 x.nativeTabId == y.nativeTabId;
                      });
}

// Two records show the same browser tab: the browser's own ids agree, or (without them) the
// window and the page do.
bool isSameBrowserTab(const BrowserTab& a, const BrowserTab& b) {
    if (a.providerId != b.providerId)
        return false;
    if (a.nativeTabId && b.nativeTabId)
        return *a.nativeTabId == *b.nativeTabId;
    return a.windowId == b.windowId && a.windowIdString == b.windowIdString && a.url == b.url;
}

std::optional<BrowserTab> firstWhere(const QList<BrowserTab>& tabs,
                                     const std::function<bool(const BrowserTab&)>& predicate) {
    const auto found = std::find_if(tabs.begin(), tabs.end(), predicate);
    if (found == tabs.end())
        return std::nullopt;
    return *found;
}

qsizetype indexOfId(const QList<BrowserTab>& tabs, const QString& id) {
    for (qsizetype i = 0; i < tabs.size(); ++i) {
        if (tabs[i].id == id)
            return i;
    }
    return -1;
}

const QString showFaviconsKey = QStringLiteral("showFaviconsInTabList");

std::chrono::milliseconds milliseconds(double seconds) {
    return std::chrono::milliseconds(qint64(std::max(0.0, seconds) * 1000.0 + 0.5));
}
} // namespace

BrowserTabsManager::BrowserTabsManager(std::vector<std::unique_ptr<BrowserProvider>> providers,
                                       std::shared_ptr<Clock> clock, Analytics& analytics,
                                       Options options, QObject* parent)
    : QObject(parent)
    , providers_(std::move(providers))
    , clock_(std::move(clock))
    , analytics_(analytics)
    , options_(std::move(options))
    , defaults_(options_.defaults ? *options_.defaults : UserDefaults::shared())
    , faviconService_(options_.faviconService ? options_.faviconService
                                              : std::make_shared<FaviconService>(defaults_)) {
    if (!options_.alertSound)
        options_.alertSound = playAlertSound;
    options_.faviconService.reset(); // owned once, below
}

// One fetch task of one tab; cancelled tasks drop their result.
struct BrowserTabsManager::FaviconTask {
    bool cancelled = false;
    QString key; // "host#size" of the icon it fetches
};

BrowserTabsManager::~BrowserTabsManager() {
    // fetches still running end inside the service's destructor; their tasks must find nothing
    for (const std::shared_ptr<FaviconTask>& task : std::as_const(faviconTasksByTabID_))
        task->cancelled = true;
    faviconTasksByTabID_.clear();
    faviconService_.reset();
}

BrowserTabsManager& BrowserTabsManager::shared() {
    // lives until the process ends: loads and closes may still be suspended at exit
    static auto* manager = new BrowserTabsManager(catalogueProviders(ProviderEnvironment{}),
                                                  Clock::system(), Analytics::shared(), Options{});
    return *manager;
}

std::vector<std::unique_ptr<BrowserProvider>>
BrowserTabsManager::catalogueProviders(const ProviderEnvironment& environment) {
    std::vector<std::unique_ptr<BrowserProvider>> providers;
    for (const BrowserDefinition& definition : BrowserDefinition::supportedBrowsers()) {
        switch (definition.engine) {
        case BrowserEngine::safari:
            providers.push_back(std::make_unique<WebKitBrowserProvider>(definition, environment));
            break;
        case BrowserEngine::chromium:
            providers.push_back(std::make_unique<ChromiumBrowserProvider>(definition, environment));
            break;
        case BrowserEngine::arc:
            providers.push_back(
                std::make_unique<ArcBrowserProvider>(definition, true, environment));
            break;
        case BrowserEngine::firefox:
            providers.push_back(std::make_unique<FirefoxBrowserProvider>(definition, environment));
            break;
        }
    }
    return providers;
}

void BrowserTabsManager::setSelectedTab(std::optional<BrowserTab> tab) {
    selectedTab_ = std::move(tab);
    printLine(QStringLiteral("Selected tab changed: %1")
                  .arg(selectedTab_ ? selectedTab_->title : QStringLiteral("nil")));
    emit selectedTabChanged();
}

void BrowserTabsManager::setLoading(bool loading) {
    if (isLoading_ == loading)
        return;
    isLoading_ = loading;
    emit isLoadingChanged();
}

void BrowserTabsManager::loadTabs(bool force) {
    if (isLoading_) {
        const bool young = currentLoadStartedAt_ &&
                           clock_->now() - *currentLoadStartedAt_ < options_.reloadCoalesceWindow;
        // a young load stands for a request that does not need newer data
        if (!force && young)
            return;
        pendingReload_ = true;
        return;
    }
    setLoading(true);
    currentLoadStartedAt_ = clock_->now();
    runLoad(); // runs on between suspensions; finishes in applyLoad
}

QCoro::Task<void> BrowserTabsManager::runLoad() {
    QHash<QUuid, int> providerOrder;
    for (size_t i = 0; i < providers_.size(); ++i)
        providerOrder.insert(providers_[i]->definition().id, int(i));
    Signpost::Interval interval =
        tabsSignpost().begin("LoadTabs", QStringLiteral("browsers=%1").arg(providers_.size()));

    // each browser's answer is shown as it comes: one that is slow or hung holds back only its
    // own rows (its last ones stay until it answers), never the others'
    auto arrivedLists = std::make_shared<QHash<QUuid, QList<BrowserTab>>>();
    const auto arrived = [this, arrivedLists, providerOrder](const QUuid& id,
                                                             const QList<BrowserTab>& tabs) {
        arrivedLists->insert(id, tabs);
        if (arrivedLists->size() < qsizetype(providers_.size()))
            applyPartialLoad(*arrivedLists, providerOrder);
    };
    std::vector<QCoro::Task<QList<BrowserTab>>> children;
    children.reserve(providers_.size());
    for (const auto& provider : providers_)
        children.push_back(loadProviderTabs(provider.get(), arrived));
    auto collecting = collectInFinishingOrder(std::move(children));
    const std::vector<QList<BrowserTab>> lists = co_await collecting;

    applyLoad(mergeTabs(lists, providerOrder));
    interval.end(QStringLiteral("browsers=%1 tabs=%2").arg(providers_.size()).arg(tabs_.size()));
    if (pendingReload_) {
        pendingReload_ = false;
        loadTabs(false);
    }
}

QList<BrowserTab> BrowserTabsManager::mergeTabs(const std::vector<QList<BrowserTab>>& lists,
                                                const QHash<QUuid, int>& providerOrder) {
    struct Keyed {
        int provider;
        qint64 window;
        qint64 tab;
        const BrowserTab* record;
    };
    std::vector<Keyed> keyed;
    for (const QList<BrowserTab>& list : lists) {
        for (const BrowserTab& tab : list) {
            keyed.push_back({providerOrder.value(tab.providerId, std::numeric_limits<int>::max()),
                             tab.windowIndex, tab.tabIndex, &tab});
        }
    }
    // stable: Arc spaces of one window share positions and keep their listed order
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        return std::tie(a.provider, a.window, a.tab) < std::tie(b.provider, b.window, b.tab);
    });
    QList<BrowserTab> merged;
    merged.reserve(qsizetype(keyed.size()));
    for (const Keyed& entry : keyed)
        merged.append(*entry.record);
    return merged;
}

void BrowserTabsManager::applyPartialLoad(const QHash<QUuid, QList<BrowserTab>>& arrived,
                                          const QHash<QUuid, int>& providerOrder) {
    std::vector<QList<BrowserTab>> lists(arrived.begin(), arrived.end());
    QList<BrowserTab> waiting; // rows of the browsers still listing, as they were
    for (const BrowserTab& tab : std::as_const(tabs_)) {
        if (!arrived.contains(tab.providerId))
            waiting.append(tab);
    }
    lists.push_back(std::move(waiting));
    QList<BrowserTab> merged = mergeTabs(lists, providerOrder);
    if (sameRows(merged, tabs_))
        return;
    tabs_ = std::move(merged);
    emit tabsChanged();
    // the selection stays valid; a first one is chosen when the whole load is in
    if (selectedTab_ && indexOfId(tabs_, selectedTab_->id) < 0)
        setSelectedTab(tabs_.isEmpty() ? std::nullopt : std::optional(tabs_.first()));
}

void BrowserTabsManager::applyLoad(QList<BrowserTab> merged) {
    tabs_ = std::move(merged);
    // before the rows redraw: a row never shows the icon of the site its tab has left
    pruneFavicons();
    emit tabsChanged();
    // a selection whose tab is still listed keeps its old record
    const bool selectionSurvives = selectedTab_ && indexOfId(tabs_, selectedTab_->id) >= 0;
    if (!selectionSurvives)
        setSelectedTab(tabs_.isEmpty() ? std::nullopt : std::optional(tabs_.first()));
    setLoading(false);
    currentLoadStartedAt_.reset();
    refreshWaiters_.resumeAll(tabs_);
}

QCoro::Task<QList<BrowserTab>> BrowserTabsManager::refreshTabs() {
    if (!isLoading_)
        loadTabs(true);
    auto waiting = refreshWaiters_.wait();
    QList<BrowserTab> tabs = co_await waiting;
    co_return tabs;
}

BrowserProvider* BrowserTabsManager::provider(const QUuid& providerId) const {
    for (const auto& provider : providers_) {
        if (provider->definition().id == providerId)
            return provider.get();
    }
    return nullptr;
}

std::optional<QIcon> BrowserTabsManager::browserIcon(const BrowserTab& tab) const {
    const BrowserProvider* owner = provider(tab.providerId);
    return owner ? owner->definition().appIcon() : std::nullopt;
}

const QList<BrowserTab>& BrowserTabsManager::navigationList() const {
    // a search that matches nothing shows no tab, so there is nothing to move to or act on
    return visibleTabs_.isEmpty() && !searching_ ? tabs_ : visibleTabs_;
}

void BrowserTabsManager::selectNextTab() {
    moveSelection(+1);
}

void BrowserTabsManager::selectPreviousTab() {
    moveSelection(-1);
}

void BrowserTabsManager::moveSelection(int step) {
    const QList<BrowserTab> list = navigationList();
    if (list.isEmpty())
        return;
    // with no selection the first tab is the anchor, so next lands on the second tab
    const BrowserTab anchor = selectedTab_.value_or(list.first());
    const qsizetype found = indexOfId(list, anchor.id);
    const qsizetype count = list.size();
    if (found < 0) {
        setSelectedTab(step > 0 ? list.first() : list.last());
        return;
    }
    setSelectedTab(list[(found + step + count) % count]);
}

void BrowserTabsManager::activateTab(BrowserTab tab) {
    printLine(QStringLiteral("Activating tab: %1").arg(tab.title));
    runActivation(std::move(tab));
}

bool BrowserTabsManager::activateSelectedTab() {
    if (!selectedTab_)
        return false;
    const QList<BrowserTab>& list = navigationList();
    const qsizetype found = indexOfId(list, selectedTab_->id);
    if (found < 0)
        return false;
    activateTab(list[found]);
    return true;
}

QCoro::Task<void> BrowserTabsManager::runActivation(BrowserTab tab) {
    BrowserProvider* owner = provider(tab.providerId);
    if (!owner) {
        printLine(QStringLiteral("⚠️ Provider not found for tab: %1").arg(tab.title));
        co_return;
    }
    auto activating = owner->activate(std::move(tab));
    co_await activating;
}

QCoro::Task<void> BrowserTabsManager::closeSelectedTab() {
    if (!selectedTab_)
        co_return;
    const QList<BrowserTab>& list = navigationList();
    const qsizetype found = indexOfId(list, selectedTab_->id);
    if (found < 0)
        co_return;
    auto closing = closeTab(list[found], QStringLiteral("panel"));
    co_await closing;
}

QCoro::Task<TabCloseResult> BrowserTabsManager::closeTab(BrowserTab tab, QString source) {
    if (closingTabIDs_.contains(tab.id))
        co_return TabCloseResult::failed(QStringLiteral("close already in progress"));
    closingTabIDs_.insert(tab.id);
    const QString id = tab.id;
    auto closing = closeWithProvider(std::move(tab), std::move(source));
    TabCloseResult result = co_await closing;
    closingTabIDs_.remove(id);
    co_return result;
}

QCoro::Task<TabCloseResult> BrowserTabsManager::closeWithProvider(BrowserTab tab, QString source) {
    BrowserProvider* owner = provider(tab.providerId);
    if (!owner) {
        analytics_.logEvent(QStringLiteral("tab_closed"),
                            {{QStringLiteral("source"), source}, {QStringLiteral("ok"), false}});
        co_return TabCloseResult::failed(QStringLiteral("provider not found"));
    }

    // noted before the browser is asked, so later changes of the list do not move it
    std::optional<BrowserTab> neighbour;
    {
        const QList<BrowserTab>& list = navigationList();
        const qsizetype position = indexOfId(list, tab.id);
        if (position >= 0 && list.size() > 1)
            neighbour = position + 1 < list.size() ? list[position + 1] : list[position - 1];
    }

    auto closing = owner->close(tab);
    const TabCloseResult result = co_await closing;
    const bool success = result.isClosed();
    analytics_.logEvent(QStringLiteral("tab_closed"),
                        {{QStringLiteral("source"), source}, {QStringLiteral("ok"), success}});

    if (!success) {
        if (source == QLatin1String("panel"))
            options_.alertSound();
        loadTabs(true);
        co_return result;
    }

    const bool wasSelected = selectedTab_ && selectedTab_->id == tab.id;
    // the row disappears at once, before any reload
    tabs_.removeIf([&](const BrowserTab& listed) { return listed.id == tab.id; });
    emit tabsChanged();

    auto settling = QCoro::sleepFor(milliseconds(options_.closeSettleDelay));
    co_await settling;

    const bool loadWasRunning = isLoading_;
    loadTabs(true);
    auto refreshing = refreshTabs();
    QList<BrowserTab> refreshed = co_await refreshing;
    if (loadWasRunning) {
        // the first answer came from the load already under way, which may predate the close
        auto again = refreshTabs();
        refreshed = co_await again;
    }
    if (wasSelected)
        setSelectedTab(selectionAfterClose(tab, neighbour, refreshed));
    co_return result;
}

std::optional<BrowserTab>
BrowserTabsManager::selectionAfterClose(const BrowserTab& closed,
                                        const std::optional<BrowserTab>& neighbour,
                                        const QList<BrowserTab>& refreshed) const {
    if (neighbour) {
        if (auto same = firstWhere(
                refreshed, [&](const BrowserTab& t) { return isSameBrowserTab(t, *neighbour); }))
            return same;
    }
    // ids are positional: this is the tab that moved into the closed tab's place
    if (auto successor =
            firstWhere(refreshed, [&](const BrowserTab& t) { return t.id == closed.id; }))
        return successor;
    const QString previousId =
        BrowserTab::makeId(closed.providerId, closed.windowId, closed.windowIdString,
                           closed.windowIndex, closed.tabIndex - 1);
    if (auto previous =
            firstWhere(refreshed, [&](const BrowserTab& t) { return t.id == previousId; }))
        return previous;
    return selectedTab_;
}

bool BrowserTabsManager::showsFavicons() const {
    return defaults_.boolValue(showFaviconsKey);
}

std::optional<QImage> BrowserTabsManager::favicon(const QString& tabId) const {
    const auto found = faviconsByTabID_.constFind(tabId);
    return found == faviconsByTabID_.constEnd() ? std::nullopt : std::optional(*found);
}

void BrowserTabsManager::loadFavicon(const BrowserTab& tab, int pixelSize) {
    if (!showsFavicons())
        return;
    if (faviconsByTabID_.contains(tab.id) || faviconTasksByTabID_.contains(tab.id))
        return;
    auto task = std::make_shared<FaviconTask>();
    task->key = faviconService_->cacheKey(tab.url, pixelSize).value_or(QString());
    faviconRequestsByTabID_.insert(tab.id, {task->key, pixelSize});
    // recorded before it starts: a cached icon finishes the task at once
    faviconTasksByTabID_.insert(tab.id, task);
    runFaviconTask(this, *faviconService_, tab.url, tab.id, pixelSize, task);
}

QCoro::Task<void> BrowserTabsManager::runFaviconTask(QPointer<BrowserTabsManager> manager,
                                                     FaviconService& service, QString url,
                                                     QString id, int pixelSize,
                                                     std::shared_ptr<FaviconTask> task) {
    auto fetching = service.fetchFavicon(std::move(url), pixelSize);
    const std::optional<QImage> image = co_await fetching;
    if (task->cancelled || !manager)
        co_return;
    manager->finishFaviconTask(id, image, task->key);
}

void BrowserTabsManager::finishFaviconTask(const QString& id, const std::optional<QImage>& image,
                                           const QString& key) {
    faviconTasksByTabID_.remove(id);
    // switched off while the icon was on its way: it is dropped
    if (!image || !showsFavicons())
        return;
    faviconsByTabID_.insert(id, *image);
    faviconKeysByTabID_.insert(id, key);
    emit faviconsByTabIDChanged();
}

void BrowserTabsManager::loadFavicons(const QList<BrowserTab>& tabs, int pixelSize) {
    if (!showsFavicons() || tabs.isEmpty())
        return;
    for (const BrowserTab& tab : tabs)
        loadFavicon(tab, pixelSize);
}

void BrowserTabsManager::clearFavicons() {
    for (const std::shared_ptr<FaviconTask>& task : std::as_const(faviconTasksByTabID_))
        task->cancelled = true;
    faviconTasksByTabID_.clear();
    const bool hadIcons = !faviconsByTabID_.isEmpty();
    faviconsByTabID_.clear();
    faviconKeysByTabID_.clear();
    faviconRequestsByTabID_.clear();
    faviconService_->clear();
    if (hadIcons)
        emit faviconsByTabIDChanged();
}

void BrowserTabsManager::observeFavicons(QObject* context, std::function<void()> changed) {
    connect(this, &BrowserTabsManager::faviconsByTabIDChanged, context, std::move(changed));
}

bool BrowserTabsManager::showsSameSite(const QString& key, const BrowserTab* tab) const {
    if (!tab)
        return false;
    // ids are positional: after a close or a navigation the id may stand for another site
    const int pixelSize = key.section(QLatin1Char('#'), -1).toInt();
    return faviconService_->cacheKey(tab->url, pixelSize) == key;
}

void BrowserTabsManager::pruneFavicons() {
    if (!showsFavicons()) {
        clearFavicons();
        return;
    }
    QHash<QString, const BrowserTab*> listed;
    for (const BrowserTab& tab : std::as_const(tabs_))
        listed.insert(tab.id, &tab);
    // a tab still listed whose page is now on another site: its row asked for an icon before,
    // and the same row (same id, same place) will not ask again, so the new site's is fetched
    QList<std::pair<BrowserTab, int>> navigated;
    for (auto it = faviconRequestsByTabID_.begin(); it != faviconRequestsByTabID_.end();) {
        const BrowserTab* tab = listed.value(it.key());
        if (!tab) {
            it = faviconRequestsByTabID_.erase(it);
            continue;
        }
        const auto& [key, pixelSize] = it.value();
        if (faviconService_->cacheKey(tab->url, pixelSize).value_or(QString()) != key)
            navigated.append({*tab, pixelSize});
        ++it;
    }
    bool dropped = false;
    for (auto it = faviconsByTabID_.begin(); it != faviconsByTabID_.end();) {
        const QString key = faviconKeysByTabID_.value(it.key());
        if (showsSameSite(key, listed.value(it.key()))) {
            ++it;
            continue;
        }
        faviconKeysByTabID_.remove(it.key());
        it = faviconsByTabID_.erase(it);
        dropped = true;
    }
    for (auto it = faviconTasksByTabID_.begin(); it != faviconTasksByTabID_.end();) {
        if (showsSameSite(it.value()->key, listed.value(it.key()))) {
            ++it;
            continue;
        }
        it.value()->cancelled = true;
        it = faviconTasksByTabID_.erase(it);
    }
    if (dropped)
        emit faviconsByTabIDChanged();
    // only these: the other rows ask for their icons when they come on screen
    for (const auto& [tab, pixelSize] : std::as_const(navigated))
        loadFavicon(tab, pixelSize);
}
