#include "Orvane/ui/onboarding/BrowserPermissionsView.h"

#include "Orvane/permissions/AutomationManager.h"
#include "Orvane/platform/Workspace.h"
#include "Orvane/ui/onboarding/BrowserPermissionRow.h"
#include "Orvane/ui/onboarding/RemoteDebuggingHelp.h"
#include "Orvane/ui/onboarding/ScreenStyle.h"
#include "Orvane/ui/onboarding/SystemSymbol.h"

#include <QClipboard>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

using namespace ScreenStyle;

namespace {

// A small turning arc, shown while the installed browsers are looked up.
class Spinner final : public QWidget {
public:
    explicit Spinner(QWidget* parent)
        : QWidget(parent) {
        setFixedSize(22, 22);
        connect(&timer_, &QTimer::timeout, this, [this] {
            angle_ = (angle_ + 30) % 360;
            update();
        });
    }

protected:
    void showEvent(QShowEvent*) override { timer_.start(80); }
    void hideEvent(QHideEvent*) override { timer_.stop(); }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(
            QPen(palette().color(QPalette::PlaceholderText), 2.5, Qt::SolidLine, Qt::RoundCap));
        painter.drawArc(QRectF(rect()).adjusted(2, 2, -2, -2), -angle_ * 16, 270 * 16);
    }

private:
    QTimer timer_;
    int angle_ = 0;
};

QString supportedBrowserNames() {
    QStringList names;
    for (const BrowserDefinition& browser : BrowserDefinition::supportedBrowsers())
        names << browser.name;
    return names.join(QStringLiteral(", "));
}

} // namespace

BrowserPermissionsView::BrowserPermissionsView(AutomationManager& automation,
                                               const Workspace& workspace, QClipboard& clipboard,
                                               Use use, std::function<void()> continueAction,
                                               QWidget* parent)
    : QWidget(parent)
    , automation_(automation)
    , workspace_(workspace)
    , clipboard_(clipboard)
    , use_(use)
    , checking_(new QWidget(this))
    , noneFound_(label(tr("No supported browser was found on this computer. Install one of the "
                          "browsers below, then open this page again."),
                       Text::body, this))
    , listHeading_(label(tr("Installed browsers:"), Text::headline, this, true, true))
    , list_(new QScrollArea(this))
    , rowsLayout_(nullptr) {
    setObjectName(QStringLiteral("browsersPage"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(32, 32, 32, 32);
    column->setSpacing(20);

    auto* header = new QVBoxLayout;
    header->setSpacing(8);
    auto* title =
        label(use_.isStandalone ? tr("Browser Access Required") : tr("Browser Permissions"),
              Text::title, this, true, true);
    title->setObjectName(QStringLiteral("title"));
    header->addWidget(title);
    auto* lead = label(tr("Orvane needs permission to read tabs from your browsers through their "
                          "remote-debugging connection."),
                       Text::title3, this, false, true);
    useColour(lead, secondary(this));
    header->addWidget(lead);
    if (use_.showsSettingsHint) {
        auto* hint = label(tr("You can review browser permissions later in Settings -> Browsers."),
                           Text::headline, this, true, true);
        hint->setObjectName(QStringLiteral("settingsHint"));
        useColour(hint, secondary(this));
        header->addWidget(hint);
    }
    column->addLayout(header);

    auto* checkingRow = new QHBoxLayout(checking_);
    checkingRow->addStretch(1);
    checkingRow->addWidget(new Spinner(checking_));
    checkingRow->addWidget(label(tr("Checking installed browsers..."), Text::body, checking_));
    checkingRow->addStretch(1);
    checking_->setObjectName(QStringLiteral("checkingInstalledBrowsers"));
    column->addWidget(checking_, 1);
    noneFound_->setObjectName(QStringLiteral("noBrowserFound"));
    useColour(noneFound_, secondary(this));
    noneFound_->hide();
    column->addWidget(noneFound_, 1);

    column->addWidget(listHeading_);
    auto* rowsHost = new QWidget(list_);
    rowsHost->setObjectName(QStringLiteral("rowsHost"));
    rowsHost->setStyleSheet(QStringLiteral("QWidget#rowsHost { background: transparent; }"));
    rowsLayout_ = new QVBoxLayout(rowsHost);
    rowsLayout_->setContentsMargins(4, 8, 4, 8);
    rowsLayout_->setSpacing(12);
    rowsLayout_->addStretch(1);
    list_->setWidget(rowsHost);
    list_->setWidgetResizable(true);
    list_->setObjectName(QStringLiteral("browserList"));
    list_->setMinimumHeight(90);
    list_->setMaximumHeight(260);
    list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setStyleSheet(
        QStringLiteral("QScrollArea#browserList { background: rgba(127, 127, 127, 0.08);"
                       " border: 1px solid rgba(127, 127, 127, 0.25); border-radius: 10px; }"
                       "QScrollArea#browserList > QWidget > QWidget { background: transparent; }"));
    listHeading_->hide();
    list_->hide();
    column->addWidget(list_, 1);

    auto* supported = label(tr("Supported browsers: %1").arg(supportedBrowserNames()),
                            Text::callout, this, false, true);
    supported->setObjectName(QStringLiteral("supportedBrowsers"));
    useColour(supported, secondary(this));
    column->addWidget(supported);
    column->addWidget(
        label(tr("Arc browser support is currently in beta."), Text::callout, this, true, true));
    column->addWidget(buildResetHelp());

    if (use_.showsPrimaryAction) {
        primary_ = prominentButton(use_.isStandalone ? tr("Close") : tr("Next"), this);
        primary_->setObjectName(QStringLiteral("primaryAction"));
        primary_->setMinimumWidth(200);
        connect(primary_, &QPushButton::clicked, this, [action = std::move(continueAction)] {
            if (action)
                action();
        });
        column->addWidget(primary_, 0, Qt::AlignHCenter);
    }

    connect(&automation_, &AutomationManager::browserPermissionsChanged, this,
            &BrowserPermissionsView::refreshStatuses);
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) {
                if (state == Qt::ApplicationActive)
                    refreshPermissionStatuses();
            });
}

QWidget* BrowserPermissionsView::buildResetHelp() {
    auto* help = new QWidget(this);
    auto* column = new QVBoxLayout(help);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* disclose = new QToolButton(help);
    disclose->setObjectName(QStringLiteral("resetHelpToggle"));
    disclose->setText(tr("Browsers stopped working after an update?"));
    disclose->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    disclose->setArrowType(Qt::RightArrow);
    disclose->setCheckable(true);
    disclose->setAutoRaise(true);
    disclose->setFont(ScreenStyle::font(Text::callout, true));
    disclose->setStyleSheet(QStringLiteral("QToolButton { color: %1; border: none; }")
                                .arg(SymbolColors::orange().name()));
    column->addWidget(disclose, 0, Qt::AlignLeft);

    auto* content = new QWidget(help);
    content->setObjectName(QStringLiteral("resetHelp"));
    auto* contentColumn = new QVBoxLayout(content);
    contentColumn->setContentsMargins(0, 6, 0, 0);
    contentColumn->setSpacing(8);
    contentColumn->addWidget(
        label(tr("A browser can stop offering Orvane its remote-debugging connection after an "
                 "update or when its setting was turned off. Quit the browser, start it again "
                 "with this command in a terminal, then press Request for it."),
              Text::callout, content, false, true));
    QFrame* box =
        roundedBox(QStringLiteral("resetCommandBox"), QStringLiteral("palette(base)"), 6, content);
    auto* boxRow = new QHBoxLayout(box);
    boxRow->setContentsMargins(8, 8, 8, 8);
    resetCommandText_ = new QLabel(RemoteDebuggingHelp::fallbackLaunchCommand(), box);
    resetCommandText_->setObjectName(QStringLiteral("resetCommand"));
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(ScreenStyle::font(Text::callout).pointSizeF());
    resetCommandText_->setFont(mono);
    resetCommandText_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    resetCommandText_->setWordWrap(true);
    auto* copyButton = new QPushButton(tr("Copy"), box);
    copyButton->setObjectName(QStringLiteral("copyResetCommand"));
    boxRow->addWidget(resetCommandText_, 1);
    boxRow->addWidget(copyButton);
    contentColumn->addWidget(box);
    content->hide();
    column->addWidget(content);

    connect(disclose, &QToolButton::toggled, content, [disclose, content](bool open) {
        disclose->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        content->setVisible(open);
    });
    connect(copyButton, &QPushButton::clicked, this, [this] { copy(resetCommand()); });
    return help;
}

void BrowserPermissionsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    refreshInstalledBrowsers();
}

void BrowserPermissionsView::refreshInstalledBrowsers() {
    QList<BrowserDefinition> installed;
    for (const BrowserDefinition& browser : BrowserDefinition::supportedBrowsers()) {
        if (browser.bundleId && workspace_.urlForApplication(*browser.bundleId))
            installed << browser;
    }
    checked_ = true;
    if (installed != installedBrowsers_ || rows_.isEmpty()) {
        installedBrowsers_ = installed;
        rebuildRows();
    }
    refreshPermissionStatuses();
}

void BrowserPermissionsView::refreshPermissionStatuses() {
    for (const BrowserDefinition& browser : installedBrowsers_) {
        if (browser.bundleId)
            automation_.checkPermission(*browser.bundleId, false);
    }
    refreshStatuses();
}

void BrowserPermissionsView::rebuildRows() {
    qDeleteAll(rows_);
    rows_.clear();
    const BrowserPermissionRow::Actions actions{
        [this](const BrowserDefinition& browser) { automation_.requestPermission(browser); },
        [this](const QString& text) { copy(text); }};
    for (const BrowserDefinition& browser : installedBrowsers_) {
        const std::optional<QIcon> icon = browser.appIcon(workspace_);
        auto* row = new BrowserPermissionRow(browser, icon.value_or(QIcon()),
                                             desktopEntryOf(browser), actions, list_->widget());
        rowsLayout_->insertWidget(rowsLayout_->count() - 1, row);
        rows_ << row;
    }
    const bool any = !installedBrowsers_.isEmpty();
    checking_->setVisible(!checked_);
    noneFound_->setVisible(checked_ && !any);
    listHeading_->setVisible(any);
    list_->setVisible(any);
    resetCommandText_->setText(resetCommand());
}

void BrowserPermissionsView::refreshStatuses() {
    const AutomationManager::BrowserPermissions& permissions = automation_.browserPermissions();
    const AutomationManager::BrowserNotes& notes = automation_.browserNotes();
    for (BrowserPermissionRow* row : rows_) {
        const QString bundleId = row->browser().bundleId.value_or(QString());
        row->setStatus(permissions.value(bundleId, AutomationPermissionStatus::unknown),
                       notes.value(bundleId));
    }
    if (primary_)
        setTint(primary_,
                allInstalledBrowsersGranted() ? SymbolColors::green() : SymbolColors::accent());
}

bool BrowserPermissionsView::allInstalledBrowsersGranted() const {
    if (installedBrowsers_.isEmpty())
        return false;
    const AutomationManager::BrowserPermissions& permissions = automation_.browserPermissions();
    for (const BrowserDefinition& browser : installedBrowsers_) {
        if (browser.bundleId &&
            permissions.value(*browser.bundleId, AutomationPermissionStatus::unknown) !=
                AutomationPermissionStatus::granted)
            return false;
    }
    return true;
}

QString BrowserPermissionsView::resetCommand() const {
    if (installedBrowsers_.isEmpty())
        return RemoteDebuggingHelp::fallbackLaunchCommand();
    const BrowserDefinition& first = installedBrowsers_.first();
    return RemoteDebuggingHelp::launchCommand(first, desktopEntryOf(first));
}

QString BrowserPermissionsView::desktopEntryOf(const BrowserDefinition& browser) const {
    return browser.bundleId ? workspace_.urlForApplication(*browser.bundleId).value_or(QString())
                            : QString();
}

void BrowserPermissionsView::copy(const QString& text) {
    clipboard_.clear();
    clipboard_.setText(text);
}
