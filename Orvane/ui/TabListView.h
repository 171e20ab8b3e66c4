#pragma once

#include "Orvane/favicons/WebView.h"
#include "Orvane/model/BrowserTab.h"
#include "Orvane/ui/PagePreview.h"

#include <QHash>
#include <QIcon>
#include <QList>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class BrowserTabsManager;
class BusyIndicator;
class Clock;
class FaviconSource;
class PagePreviewPopup;
class PanelColumn;
class QLabel;
class QLayout;
class QLineEdit;
class QMenu;
class QStackedLayout;
class QToolButton;
class TabHoverTracker;
class TabListModel;
class TabRowDelegate;
class TabRowList;
class UserDefaults;

// Commands of the app layer offered by the "…" menu and by row clicks.
struct PanelMenuActions {
    std::function<bool()> isPanelVisible;
    std::function<void()> togglePanel, togglePopupPreview, showAbout, openSettings, quit,
        hideApplication;
};

// The whole content of the floating panel: the search field, a small toolbar and the list of
// tab rows. It owns the search text, assigns the manager's visible tabs, keeps the selected row
// on screen, lets the pointer select rows without scrolling, and applies the appearance mode.
// Rows are painted by one delegate over one model, so long lists filter and scroll at frame rate.
class TabListView final : public QWidget {
    Q_OBJECT
    Q_PROPERTY(std::optional<BrowserTab> hoveredTab READ hoveredTab NOTIFY hoveredTabChanged)

public:
    static constexpr int selectedRowEdgePadding = 28; // points kept between selection and edges
    static constexpr double defaultHoverPreviewDelay = 0.4; // seconds of rest before the preview
    static constexpr double defaultScrollDuration = 0.2;    // seconds of the ease-in-out scroll

    struct Options {
        double hoverPreviewDelay = defaultHoverPreviewDelay;
        double scrollDuration = defaultScrollDuration;
        // the web engine of the page previews, loaded when the first web page shows
        PagePreview::EngineSource previewEngine = PagePreview::standardEngine();
        std::chrono::milliseconds previewLoadTimeLimit = WebViewFactory::defaultLoadTimeLimit;
    };

    // 800 x 600 content. The view's delays are its Options (shortened by tests); the clock is
    // kept for the rules of the panel that read "now".
    TabListView(BrowserTabsManager& manager, UserDefaults& defaults, PanelMenuActions actions,
                std::shared_ptr<Clock> clock, QWidget* parent = nullptr);
    TabListView(BrowserTabsManager& manager, UserDefaults& defaults, PanelMenuActions actions,
                std::shared_ptr<Clock> clock, Options options, QWidget* parent = nullptr);
    ~TabListView() override;

    QLineEdit* searchField() const;
    QString searchText() const;

    // Where the rows' site icons come from; none: every row shows the globe.
    void setFaviconSource(FaviconSource* source);
    // S: the favicon and browser icon size in points, also the pixel size of fetched icons.
    int iconSize() const { return faviconIconSizeMode_ == 1 ? 32 : 16; }

    // The tab whose page preview should show, after the pointer rested on its row.
    std::optional<BrowserTab> hoveredTab() const;
    // The preview was dismissed by the system.
    void clearHoveredTab();
    // The pointer rests on a row and its preview is due after the delay.
    bool isPreviewPending() const;
    // The popup of the row's page preview while it shows, else none.
    PagePreviewPopup* previewPopup() const;

    // Parts the tests and the panel look at.
    TabRowList* list() const { return list_; }
    QMenu* panelMenu() const { return menu_; }
    QToolButton* refreshButton() const { return refreshButton_; }
    // "list", "loading" or "empty": what the body shows now.
    QString bodyState() const;

    QSize sizeHint() const override { return {800, 600}; }

signals:
    void hoveredTabChanged(); // the tab whose preview should show, after the 0.4 s rest

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QLayout* buildHeader();
    void buildBody();
    void rebuildMenu();
    void applySettings();
    void applyAppearance();
    QIcon browserIcon(const BrowserTab& tab);
    void writeBackFaviconSettings();
    void faviconSwitchesChanged(bool showChanged, bool sizeChanged);
    void loadFaviconsForRows(int first, int last);

    void onSearchTextChanged();
    void onTabsChanged();
    void onSelectedTabChanged();
    void onPanelWillShow();
    void updateBody();
    void refreshVisibleTabs();
    void updatePreview();
    void activateRow(int row);
    void closeRow(int row);

    BrowserTabsManager& manager_;
    UserDefaults& defaults_;
    PanelMenuActions actions_;
    std::shared_ptr<Clock> clock_;
    Options options_;

    PanelColumn* column_ = nullptr;
    QLineEdit* searchField_ = nullptr;
    BusyIndicator* headerSpinner_ = nullptr;
    QToolButton* refreshButton_ = nullptr;
    QToolButton* menuButton_ = nullptr;
    QMenu* menu_ = nullptr;
    QStackedLayout* body_ = nullptr;
    QWidget* loadingPage_ = nullptr;
    BusyIndicator* loadingSpinner_ = nullptr;
    QLabel* loadingLabel_ = nullptr;
    QLabel* emptyPage_ = nullptr;
    QLabel* searchSymbol_ = nullptr;
    TabRowList* list_ = nullptr;
    TabListModel* model_ = nullptr;
    TabRowDelegate* delegate_ = nullptr;
    TabHoverTracker* hover_ = nullptr;
    FaviconSource* favicons_ = nullptr;
    PagePreviewPopup* preview_ = nullptr; // created on the first preview, kept and reused
    QHash<QUuid, QIcon> browserIcons_;    // looked up once per browser, not once per painted row

    // settings as last read, so a change is told apart from a rewrite of the same value
    int appearanceMode_ = 0;
    bool showFavicons_ = true;
    int faviconIconSizeMode_ = 1;
    bool showPopupPreview_ = false;
    bool clearSearchOnPanelShow_ = false;
};
