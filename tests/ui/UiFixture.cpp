#include "UiFixture.h"

#include "Orvane/ui/TabRowList.h"

#include <QCursor>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QTest>

namespace {
QColor brandColour(const QString& name) {
    if (name.contains(QLatin1String("Chrom")))
        return QColor(26, 115, 232);
    if (name.contains(QLatin1String("Brave")))
        return QColor(251, 84, 43);
    if (name.contains(QLatin1String("Safari")))
        return QColor(0, 145, 255);
    if (name.contains(QLatin1String("Arc")))
        return QColor(240, 90, 160);
    return QColor(120, 120, 130);
}
} // namespace

std::optional<QString> PaintedWorkspace::urlForApplication(const QString& bundleId) const {
    for (const BrowserDefinition& definition : BrowserDefinition::supportedBrowsers()) {
        if (definition.bundleId == bundleId)
            return definition.name;
    }
    return std::nullopt;
}

std::optional<QIcon> PaintedWorkspace::icon(const QString& location) const {
    QIcon icon;
    for (const int side : {32, 64}) {
        QPixmap pixmap(side, side);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor colour = brandColour(location);
        QLinearGradient fill(0, 0, 0, side);
        fill.setColorAt(0, colour.lighter(125));
        fill.setColorAt(1, colour.darker(110));
        QPainterPath shape;
        shape.addRoundedRect(QRectF(side * 0.06, side * 0.06, side * 0.88, side * 0.88),
                             side * 0.22, side * 0.22);
        painter.fillPath(shape, fill);
        QFont font;
        font.setPixelSize(int(side * 0.5));
        font.setBold(true);
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(QRectF(0, 0, side, side), Qt::AlignCenter, location.left(1));
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

void settle() {
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

bool pointAtRow(TabRowList& list, int row) {
    for (int attempt = 0; attempt < 10 && list.hoveredRow() != row; ++attempt) {
        // a slightly different spot each time, so each warp is a move
        const QRect frame = list.visualRect(list.model()->index(row, 0));
        QCursor::setPos(list.viewport()->mapToGlobal(frame.center() + QPoint(attempt, 0)));
        settle();
        QTest::qWaitFor([&] { return list.hoveredRow() == row; }, 500);
    }
    return list.hoveredRow() == row;
}

bool pointAtSearchField(TabListView& view) {
    QLineEdit* field = view.searchField();
    for (int attempt = 0; attempt < 10 && !field->underMouse(); ++attempt) {
        // a slightly different spot each time, so each warp is a move
        QCursor::setPos(
            field->mapToGlobal(QPoint(field->width() / 2 + attempt, field->height() / 2)));
        QTest::qWaitFor([field] { return field->underMouse(); }, 500);
    }
    return field->underMouse();
}

UiFixture::UiFixture(std::vector<int> cataloguePositions,
                     const FaviconServiceFactory& makeFaviconService) {
    Workspace::setShared(std::make_shared<PaintedWorkspace>());
    std::vector<std::unique_ptr<BrowserProvider>> owned;
    for (const int position : cataloguePositions) {
        auto provider =
            std::make_unique<TestProvider>(BrowserDefinition::supportedBrowsers().at(position));
        providers.push_back(provider.get());
        owned.push_back(std::move(provider));
    }
    defaults = std::make_unique<UserDefaults>(settingsDir.filePath(QStringLiteral("Orvane.conf")));
    BrowserTabsManager::Options options;
    options.closeSettleDelay = 0;
    options.alertSound = [] {};
    options.defaults = defaults.get();
    if (makeFaviconService)
        options.faviconService = makeFaviconService(*defaults);
    manager = std::make_unique<BrowserTabsManager>(std::move(owned), clock, analytics, options);
}

UiFixture::~UiFixture() {
    view_.reset();
    manager.reset(); // before the settings its favicon service reads
}

void UiFixture::addTabs(int i, int count, const QString& prefix) {
    TestProvider& provider = browser(i);
    QList<BrowserTab> tabs = provider.currentTabs();
    const qsizetype first = tabs.size();
    for (int n = 1; n <= count; ++n) {
        const QString title = QStringLiteral("%1 %2").arg(prefix).arg(first + n);
        tabs.append(provider.tab(1, first + n, title,
                                 QStringLiteral("https://example.com/%1").arg(first + n)));
    }
    provider.setTabs(tabs);
}

bool UiFixture::load() {
    manager->loadTabs(true);
    return QTest::qWaitFor([&] { return !manager->isLoading(); });
}

bool UiFixture::loadTabs(int count) {
    addTabs(0, count);
    return load();
}

TabListView::Options UiFixture::fastOptions() {
    TabListView::Options options;
    options.scrollDuration = 0; // scroll targets are checked, not the animation
    options.previewEngine = {}; // the list's own tests never start the web engine
    return options;
}

PanelMenuActions UiFixture::actions() {
    PanelMenuActions actions;
    actions.isPanelVisible = [this] { return panelVisible; };
    auto record = [this](const char* name) {
        return [this, name] { commands.append(QString::fromLatin1(name)); };
    };
    actions.togglePanel = record("togglePanel");
    actions.togglePopupPreview = record("togglePopupPreview");
    actions.showAbout = record("showAbout");
    actions.openSettings = record("openSettings");
    actions.quit = record("quit");
    actions.hideApplication = record("hideApplication");
    return actions;
}

TabListView& UiFixture::view(TabListView::Options options) {
    if (!view_) {
        view_ = std::make_unique<TabListView>(*manager, *defaults, actions(), clock, options);
        view_->setFaviconSource(favicons);
        view_->move(0, 0);
        view_->show();
        if (!QTest::qWaitForWindowExposed(view_.get()))
            qWarning("the tab list window was not exposed");
    }
    return *view_;
}
