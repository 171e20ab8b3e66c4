#pragma once

#include "../tabs/TestProvider.h"

#include "Orvane/favicons/FaviconSource.h"
#include "Orvane/platform/UserDefaults.h"
#include "Orvane/platform/Workspace.h"
#include "Orvane/services/Analytics.h"
#include "Orvane/support/ManualClock.h"
#include "Orvane/tabs/BrowserTabsManager.h"
#include "Orvane/ui/TabListView.h"

#include <QTemporaryDir>

class FaviconService;

#include <functional>
#include <memory>
#include <vector>

// Application icons painted from the browser's name, so rows and screenshots do not depend on
// what the machine has installed.
class PaintedWorkspace final : public Workspace {
public:
    std::optional<QString> urlForApplication(const QString& bundleId) const override;
    std::optional<QIcon> icon(const QString& location) const override;
    bool isApplicationRunning(const QString&) const override { return true; }
};

class TabRowList;

// Delivers the pointer's events and what they queued for the next turn of the loop.
void settle();
// The pointer moves to the centre of a row (screen coordinates), as a real pointer would, and
// returns once the list has seen it there (a warp can be lost); false if it never arrives.
bool pointAtRow(TabRowList& list, int row);
// Puts the pointer on the view's search field and returns once the view has seen it there (a
// warp onto a window that has just appeared can be lost); false if it never arrives.
bool pointAtSearchField(TabListView& view);

// A manager over in-memory browsers, a settings file of its own, and the tab list over them.
struct UiFixture {
    // Builds the manager's favicon service over the fixture's settings.
    using FaviconServiceFactory = std::function<std::shared_ptr<FaviconService>(UserDefaults&)>;
    // One browser per catalogue position given; tabs are added per browser with addTabs().
    explicit UiFixture(std::vector<int> cataloguePositions = {1},
                       const FaviconServiceFactory& makeFaviconService = {});
    ~UiFixture();

    TestProvider& browser(int i) { return *providers.at(size_t(i)); }
    // `count` tabs "<prefix> 1" … in window 1 of browser i.
    void addTabs(int i, int count, const QString& prefix = QStringLiteral("Tab"));
    bool load();
    // Tabs "Tab 1" … "Tab <count>" in the first browser, loaded.
    bool loadTabs(int count);
    // The view (created on first use), shown as an 800 × 600 window at the screen's origin.
    TabListView& view(TabListView::Options options = fastOptions());
    static TabListView::Options fastOptions();

    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<RecordingAnalyticsClient> recorder =
        std::make_shared<RecordingAnalyticsClient>();
    Analytics analytics{recorder};
    std::vector<TestProvider*> providers;
    std::unique_ptr<BrowserTabsManager> manager;
    QTemporaryDir settingsDir;
    std::unique_ptr<UserDefaults> defaults;

    FaviconSource* favicons = nullptr; // given to the view before it shows
    bool panelVisible = true;
    QStringList commands; // the menu and click commands carried out, in order
    PanelMenuActions actions();

private:
    std::unique_ptr<TabListView> view_;
};
