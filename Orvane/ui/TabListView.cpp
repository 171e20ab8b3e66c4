#include "Orvane/ui/TabListView.h"

#include "Orvane/favicons/FaviconSource.h"
#include "Orvane/platform/UserDefaults.h"
#include "Orvane/tabs/BrowserTabsManager.h"
#include "Orvane/tabs/TabFilter.h"
#include "Orvane/ui/BusyIndicator.h"
#include "Orvane/ui/PagePreviewPopup.h"
#include "Orvane/ui/PanelColumn.h"
#include "Orvane/ui/PanelNotifications.h"
#include "Orvane/ui/Symbols.h"
#include "Orvane/ui/TabHoverTracker.h"
#include "Orvane/ui/TabListModel.h"
#include "Orvane/ui/TabRowDelegate.h"
#include "Orvane/ui/TabRowList.h"

#include <QApplication>
#include <QCursor>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
const QString showPopupPreviewKey = QStringLiteral("showPopupPreview");
const QString panelAppearanceModeKey = QStringLiteral("panelAppearanceMode");
const QString showFaviconsKey = QStringLiteral("showFaviconsInTabList");
const QString faviconIconSizeModeKey = QStringLiteral("faviconIconSizeMode");
const QString clearSearchOnPanelShowKey = QStringLiteral("clearSearchOnPanelShow");

constexpr int searchFontPixels = 18;
constexpr int headerSymbolSize = 20;

// A setting's value, or the view's own fallback when it was never stored or registered.
QVariant settingOr(const UserDefaults& defaults, const QString& key, QVariant fallback) {
    const QVariant value = defaults.value(key);
    return value.isValid() ? value : fallback;
}

QToolButton* toolbarButton(QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus); // the search field keeps the keyboard
    button->setIconSize(QSize(headerSymbolSize, headerSymbolSize));
    button->setCursor(Qt::ArrowCursor);
    return button;
}

std::optional<BrowserTab> firstOf(const QList<BrowserTab>& tabs) {
    return tabs.isEmpty() ? std::nullopt : std::optional(tabs.first());
}
} // namespace

TabListView::TabListView(BrowserTabsManager& manager, UserDefaults& defaults,
                         PanelMenuActions actions, std::shared_ptr<Clock> clock, QWidget* parent)
    : TabListView(manager, defaults, std::move(actions), std::move(clock), Options{}, parent) {}

TabListView::TabListView(BrowserTabsManager& manager, UserDefaults& defaults,
                         PanelMenuActions actions, std::shared_ptr<Clock> clock, Options options,
                         QWidget* parent)
    : QWidget(parent)
    , manager_(manager)
    , defaults_(defaults)
    , actions_(std::move(actions))
    , clock_(std::move(clock))
    , options_(options) {
    setAttribute(Qt::WA_TranslucentBackground); // the content area itself is clear
    resize(sizeHint());

    model_ = new TabListModel(this);
    delegate_ = new TabRowDelegate(*model_, this);
    delegate_->setBrowserIconSource([this](const BrowserTab& tab) { return browserIcon(tab); });
    hover_ = new TabHoverTracker(
        manager_, [] { return QCursor::pos(); }, options_.hoverPreviewDelay, this);

    column_ = new PanelColumn(this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(column_);
    auto* columnLayout = new QVBoxLayout(column_);
    columnLayout->setSpacing(6);
    columnLayout->addLayout(buildHeader());
    buildBody();
    columnLayout->addLayout(body_, 1);

    connect(searchField_, &QLineEdit::textChanged, this, &TabListView::onSearchTextChanged);
    connect(&manager_, &BrowserTabsManager::tabsChanged, this, &TabListView::onTabsChanged);
    connect(&manager_, &BrowserTabsManager::isLoadingChanged, this, &TabListView::updateBody);
    connect(&manager_, &BrowserTabsManager::selectedTabChanged, this,
            &TabListView::onSelectedTabChanged);
    connect(&defaults_, &UserDefaults::didChange, this, &TabListView::applySettings);
    connect(&PanelNotifications::shared(), &PanelNotifications::panelWillShow, this,
            &TabListView::onPanelWillShow);

    connect(list_, &TabRowList::rowEntered, this, [this](int row, QPoint location) {
        hover_->pointerEntered(model_->tab(row), location);
    });
    connect(list_, &TabRowList::rowLeft, this,
            [this](int row) { hover_->pointerLeft(model_->tab(row)); });
    connect(list_, &TabRowList::rowClicked, this, &TabListView::activateRow);
    connect(list_, &TabRowList::closeButtonClicked, this, &TabListView::closeRow);
    connect(list_, &TabRowList::rowsCameOnScreen, this, &TabListView::loadFaviconsForRows);
    connect(hover_, &TabHoverTracker::hoveredTabIDChanged, this, [this] {
        delegate_->setHoveredTabId(hover_->hoveredTabID());
        list_->viewport()->update();
    });
    connect(hover_, &TabHoverTracker::hoveredTabChanged, this, &TabListView::hoveredTabChanged);
    connect(hover_, &TabHoverTracker::hoveredTabChanged, this, &TabListView::updatePreview);
    // the engine starts while the pointer rests, so the preview's page is what the delay waits on
    connect(hover_, &TabHoverTracker::previewPending, this, [this](const BrowserTab& tab) {
        WebViewFactory* engine = options_.previewEngine ? options_.previewEngine() : nullptr;
        if (engine && WebView::webURL(tab.url))
            engine->prepare();
    });
    connect(hover_, &TabHoverTracker::bringSelectionIntoView, this, [this] {
        const std::optional<BrowserTab> selected = manager_.selectedTab();
        const int row = selected ? model_->rowOf(selected->id) : -1;
        if (row >= 0)
            list_->bringIntoView(row, selectedRowEdgePadding, options_.scrollDuration);
    });

    appearanceMode_ = -1; // forces the first application of every setting
    applySettings();
    refreshVisibleTabs();
    onSelectedTabChanged();
}

TabListView::~TabListView() = default;

QLayout* TabListView::buildHeader() {
    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 8, 12, 0);
    header->setSpacing(0);

    auto* searchBox = new QWidget(column_);
    auto* searchLayout = new QHBoxLayout(searchBox);
    searchLayout->setContentsMargins(4, 6, 8, 6);
    searchLayout->setSpacing(8);
    searchSymbol_ = new QLabel(searchBox);
    searchSymbol_->setFixedSize(headerSymbolSize, headerSymbolSize);
    searchField_ = new QLineEdit(searchBox);
    searchField_->setPlaceholderText(QStringLiteral("Search tabs"));
    searchField_->setFrame(false);
    searchField_->setAttribute(Qt::WA_MacShowFocusRect, false);
    QFont searchFont = searchField_->font();
    searchFont.setPixelSize(searchFontPixels);
    searchField_->setFont(searchFont);
    searchField_->setAutoFillBackground(false);
    searchLayout->addWidget(searchSymbol_);
    searchLayout->addWidget(searchField_, 1);
    header->addWidget(searchBox, 1);

    // the spinner's slot keeps its width whether it spins or not
    headerSpinner_ = new BusyIndicator(16, column_);
    headerSpinner_->setObjectName(QStringLiteral("headerSpinner"));
    QSizePolicy keepPlace = headerSpinner_->sizePolicy();
    keepPlace.setRetainSizeWhenHidden(true);
    headerSpinner_->setSizePolicy(keepPlace);
    header->addWidget(headerSpinner_);
    header->addSpacing(4);

    refreshButton_ = toolbarButton(column_);
    connect(refreshButton_, &QToolButton::clicked, this, [this] { manager_.loadTabs(true); });
    header->addWidget(refreshButton_);

    menuButton_ = toolbarButton(column_);
    menuButton_->setPopupMode(QToolButton::InstantPopup);
    menuButton_->setStyleSheet(
        QStringLiteral("QToolButton::menu-indicator { image: none; width: 0px; }"));
    menu_ = new QMenu(menuButton_);
    menuButton_->setMenu(menu_);
    // the titles follow the state each time the menu opens
    connect(menu_, &QMenu::aboutToShow, this, &TabListView::rebuildMenu);
    rebuildMenu();
    header->addWidget(menuButton_);
    return header;
}

void TabListView::buildBody() {
    body_ = new QStackedLayout;
    list_ = new TabRowList(
        *model_, *delegate_, [] { return QCursor::pos(); }, column_);
    body_->addWidget(list_);

    loadingPage_ = new QWidget(column_);
    auto* loadingLayout = new QVBoxLayout(loadingPage_);
    loadingLayout->setContentsMargins(16, 16, 16, 16);
    loadingLayout->setSpacing(10);
    loadingLayout->addStretch(1);
    loadingSpinner_ = new BusyIndicator(28, loadingPage_);
    loadingLayout->addWidget(loadingSpinner_, 0, Qt::AlignHCenter);
    loadingLabel_ = new QLabel(QStringLiteral("Loading…"), loadingPage_);
    loadingLabel_->setAlignment(Qt::AlignCenter);
    loadingLayout->addWidget(loadingLabel_);
    loadingLayout->addStretch(2);
    body_->addWidget(loadingPage_);

    emptyPage_ = new QLabel(QStringLiteral("There are no tabs matching your search..."), column_);
    emptyPage_->setAlignment(Qt::AlignCenter);
    emptyPage_->setContentsMargins(16, 16, 16, 16);
    emptyPage_->setWordWrap(true);
    body_->addWidget(emptyPage_);
}

void TabListView::rebuildMenu() {
    menu_->clear();
    auto add = [this](const QString& title, const std::function<void()>& command) {
        QAction* action = menu_->addAction(title);
        connect(action, &QAction::triggered, this, [command] {
            if (command)
                command();
        });
    };
    const bool panelVisible = actions_.isPanelVisible && actions_.isPanelVisible();
    add(panelVisible ? QStringLiteral("Hide Orvane") : QStringLiteral("Show Orvane"),
        actions_.togglePanel);
    menu_->addSeparator();
    add(defaults_.boolValue(showPopupPreviewKey) ? QStringLiteral("Hide Popup Preview")
                                                 : QStringLiteral("Show Popup Preview"),
        actions_.togglePopupPreview);
    menu_->addSeparator();
    add(QStringLiteral("About Orvane"), actions_.showAbout);
    add(QStringLiteral("Settings…"), actions_.openSettings);
    menu_->addSeparator();
    add(QStringLiteral("Quit Orvane"), actions_.quit);
}

void TabListView::applySettings() {
    const int mode = settingOr(defaults_, panelAppearanceModeKey, 0).toInt();
    const bool showFavicons = settingOr(defaults_, showFaviconsKey, true).toBool();
    const int sizeMode = settingOr(defaults_, faviconIconSizeModeKey, 1).toInt();
    showPopupPreview_ = settingOr(defaults_, showPopupPreviewKey, false).toBool();
    clearSearchOnPanelShow_ = settingOr(defaults_, clearSearchOnPanelShowKey, false).toBool();
    hover_->setPreviewEnabled(showPopupPreview_);

    const bool showChanged = showFavicons != showFavicons_;
    const bool sizeChanged = sizeMode != faviconIconSizeMode_;
    showFavicons_ = showFavicons;
    faviconIconSizeMode_ = sizeMode;
    if (mode != appearanceMode_) {
        appearanceMode_ = mode;
        applyAppearance();
    }
    if (showChanged || sizeChanged)
        faviconSwitchesChanged(showChanged, sizeChanged);
    list_->viewport()->update();
    updatePreview();
}

void TabListView::faviconSwitchesChanged(bool showChanged, bool sizeChanged) {
    delegate_->setShowFavicons(showFavicons_);
    delegate_->setIconSize(iconSize());
    // one row height for all rows: the list lays out again with the new height
    if (sizeChanged)
        model_->setTabs(model_->tabs());
    list_->viewport()->update();
    if (!favicons_)
        return;
    if (showChanged && !showFavicons_)
        favicons_->clearFavicons();
    if (sizeChanged && iconSize() != favicons_->currentFaviconPixelSize()) {
        favicons_->setCurrentFaviconPixelSize(iconSize());
        favicons_->clearFavicons();
    }
    if (showFavicons_)
        favicons_->loadFavicons(model_->tabs(), iconSize());
}

void TabListView::setFaviconSource(FaviconSource* source) {
    favicons_ = source;
    if (favicons_) {
        delegate_->setFaviconSource([this](const BrowserTab& tab) {
            return favicons_->favicon(tab.id).value_or(QImage());
        });
        favicons_->observeFavicons(this, [this] { list_->viewport()->update(); });
    } else {
        delegate_->setFaviconSource({});
    }
    list_->viewport()->update();
}

void TabListView::loadFaviconsForRows(int first, int last) {
    if (!favicons_ || !showFavicons_)
        return;
    for (int row = first; row <= last && row < model_->rowCount(); ++row)
        favicons_->loadFavicon(model_->tab(row), iconSize());
}

void TabListView::applyAppearance() {
    const PanelAppearance appearance =
        PanelAppearance::forMode(appearanceMode_, QApplication::palette());
    column_->setAppearance(appearance);
    delegate_->setAppearance(appearance);

    QPalette palette = this->palette();
    palette.setColor(QPalette::Text, appearance.primary);
    palette.setColor(QPalette::WindowText, appearance.primary);
    palette.setColor(QPalette::ButtonText, appearance.primary);
    palette.setColor(QPalette::PlaceholderText, appearance.secondary);
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Window, Qt::transparent);
    palette.setColor(QPalette::Highlight, appearance.accent);
    column_->setPalette(palette);
    searchField_->setPalette(palette);

    // a thin scroll bar in the panel's colours, over a clear track
    QColor handle = appearance.secondary;
    handle.setAlphaF(0.45f);
    list_->verticalScrollBar()->setStyleSheet(
        QStringLiteral("QScrollBar:vertical { background: transparent; width: 10px; margin: 2px; }"
                       "QScrollBar::handle:vertical { background: %1; border-radius: 3px;"
                       " min-height: 32px; }"
                       "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical"
                       " { height: 0px; }"
                       "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical"
                       " { background: transparent; }")
            .arg(handle.name(QColor::HexArgb)));

    QPalette secondary = palette;
    secondary.setColor(QPalette::WindowText, appearance.secondary);
    emptyPage_->setPalette(secondary);
    loadingLabel_->setPalette(secondary);

    searchSymbol_->setPixmap(
        symbolIcon(Symbol::magnifyingGlass, headerSymbolSize, appearance.secondary)
            .pixmap(headerSymbolSize, headerSymbolSize));
    refreshButton_->setIcon(
        symbolIcon(Symbol::arrowClockwise, headerSymbolSize, appearance.secondary));
    menuButton_->setIcon(
        symbolIcon(Symbol::ellipsisCircle, headerSymbolSize, appearance.secondary));
    headerSpinner_->setColour(appearance.secondary);
    loadingSpinner_->setColour(appearance.secondary);
    list_->viewport()->update();
}

QIcon TabListView::browserIcon(const BrowserTab& tab) {
    auto cached = browserIcons_.constFind(tab.providerId);
    if (cached != browserIcons_.constEnd())
        return *cached;
    const QIcon icon = manager_.browserIcon(tab).value_or(QIcon());
    browserIcons_.insert(tab.providerId, icon);
    return icon;
}

QLineEdit* TabListView::searchField() const {
    return searchField_;
}

QString TabListView::searchText() const {
    return searchField_->text();
}

std::optional<BrowserTab> TabListView::hoveredTab() const {
    return hover_->hoveredTab();
}

void TabListView::clearHoveredTab() {
    hover_->clearHoveredTab();
}

bool TabListView::isPreviewPending() const {
    return hover_->isPreviewPending();
}

PagePreviewPopup* TabListView::previewPopup() const {
    return preview_ && preview_->isVisible() ? preview_ : nullptr;
}

QString TabListView::bodyState() const {
    if (body_->currentWidget() == loadingPage_)
        return QStringLiteral("loading");
    if (body_->currentWidget() == emptyPage_)
        return QStringLiteral("empty");
    return QStringLiteral("list");
}

void TabListView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    writeBackFaviconSettings();
    refreshVisibleTabs();
}

void TabListView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // the panel went away, and its popover with it
    hover_->clearHoveredTab();
    updatePreview();
}

void TabListView::updatePreview() {
    // the popover shows while previews are on and the pointer rests on a row that is listed
    const std::optional<BrowserTab> hovered = hover_->hoveredTab();
    const int row = hovered ? model_->rowOf(hovered->id) : -1;
    if (!showPopupPreview_ || row < 0 || !isVisible()) {
        if (preview_)
            preview_->dismiss();
        return;
    }
    if (!preview_) {
        preview_ =
            new PagePreviewPopup(options_.previewEngine, options_.previewLoadTimeLimit, this);
        connect(preview_, &PagePreviewPopup::dismissedBySystem, hover_,
                &TabHoverTracker::clearHoveredTab);
    }
    const QRect frame = list_->visualRect(model_->index(row, 0));
    const QRect onScreen(list_->viewport()->mapToGlobal(frame.topLeft()), frame.size());
    // the row as it is listed now: a redraw with the same URL keeps the page
    preview_->present(model_->tab(row), onScreen, column_->appearance());
}

void TabListView::writeBackFaviconSettings() {
    // the manager reads these from the store, so the values the view works with must be there
    auto store = [this](const QString& key, const QVariant& value) {
        if (!defaults_.contains(key) || defaults_.value(key) != value)
            defaults_.setValue(key, value);
    };
    store(showFaviconsKey, showFavicons_);
    if (favicons_ && !showFavicons_)
        favicons_->clearFavicons();
    store(faviconIconSizeModeKey, faviconIconSizeMode_);
    if (favicons_ && iconSize() != favicons_->currentFaviconPixelSize()) {
        favicons_->setCurrentFaviconPixelSize(iconSize());
        favicons_->clearFavicons();
    }
}

void TabListView::refreshVisibleTabs() {
    const QString search = searchText();
    const QList<BrowserTab> visible = TabFilter::filteredTabs(manager_.tabs(), search);
    manager_.setVisibleTabs(visible, !search.isEmpty());
    model_->updateTabs(visible);
    updateBody();
}

void TabListView::onSearchTextChanged() {
    refreshVisibleTabs();
    manager_.setSelectedTab(firstOf(model_->tabs()));
}

void TabListView::onTabsChanged() {
    refreshVisibleTabs();
    updatePreview();
}

void TabListView::onSelectedTabChanged() {
    const std::optional<BrowserTab> selected = manager_.selectedTab();
    delegate_->setSelectedTabId(selected ? std::optional(selected->id) : std::nullopt);
    list_->viewport()->update();
}

void TabListView::onPanelWillShow() {
    if (clearSearchOnPanelShow_) {
        {
            // one selection change for the whole reset, not one per step
            const QSignalBlocker quiet(searchField_);
            searchField_->clear();
        }
        refreshVisibleTabs();
        manager_.setSelectedTab(firstOf(manager_.tabs()));
    }
    QTimer::singleShot(0, this, [this] { searchField_->setFocus(Qt::OtherFocusReason); });
}

void TabListView::updateBody() {
    const bool hasTabs = !manager_.tabs().isEmpty();
    const bool loading = manager_.isLoading();
    headerSpinner_->setVisible(loading && hasTabs);
    // no tab open at all, or a search that matches none: the notice, never a blank list
    if (loading && !hasTabs)
        body_->setCurrentWidget(loadingPage_);
    else if (!hasTabs || model_->rowCount() == 0)
        body_->setCurrentWidget(emptyPage_);
    else
        body_->setCurrentWidget(list_);
}

void TabListView::activateRow(int row) {
    const BrowserTab tab = model_->tab(row);
    if (actions_.hideApplication)
        actions_.hideApplication();
    manager_.setSelectedTab(tab);
    if (const std::optional<BrowserTab> selected = manager_.selectedTab())
        manager_.activateTab(*selected);
}

void TabListView::closeRow(int row) {
    // the manager refuses a second close of the same tab; the answer is not needed here
    manager_.closeTab(model_->tab(row), QStringLiteral("panel"));
}
