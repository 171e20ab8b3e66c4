#include "Orvane/ui/settings/SettingsWindow.h"

#include "Orvane/mcp/MCPServerController.h"
#include "Orvane/mcp/MCPTokenStore.h"
#include "Orvane/permissions/AutomationManager.h"
#include "Orvane/platform/LoginItem.h"
#include "Orvane/platform/UserDefaults.h"
#include "Orvane/platform/Workspace.h"
#include "Orvane/ui/onboarding/BrowserPermissionsView.h"
#include "Orvane/ui/onboarding/HotkeyRecorderBackend.h"
#include "Orvane/ui/onboarding/SystemSymbol.h"
#include "Orvane/ui/settings/MCPSettingsView.h"
#include "Orvane/ui/settings/SettingsView.h"

#include <QButtonGroup>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

SettingsWindow::Collaborators SettingsWindow::Collaborators::shared() {
    return Collaborators{UserDefaults::shared(),        HotkeyRecorderBackend::shared(),
                         LoginItem::shared(),           AutomationManager::shared(),
                         Workspace::shared(),           MCPTokenStore::shared(),
                         MCPServerController::shared(), *QGuiApplication::clipboard()};
}

SettingsWindow::SettingsWindow(QWidget* parent)
    : SettingsWindow(Collaborators::shared(), parent) {}

SettingsWindow::SettingsWindow(Collaborators collaborators, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint)
    , switcher_(new QButtonGroup(this))
    , panes_(new QStackedWidget(this)) {
    setWindowTitle(tr("Orvane Settings"));
    setObjectName(QStringLiteral("settingsWindow"));

    auto* toolbar = new QWidget(this);
    toolbar->setObjectName(QStringLiteral("paneSwitcher"));
    toolbar->setAutoFillBackground(true);
    switcherRow_ = new QHBoxLayout(toolbar);
    switcherRow_->setContentsMargins(12, 8, 12, 8);
    switcherRow_->setSpacing(4);
    switcherRow_->addStretch(1);
    switcherRow_->addStretch(1);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(toolbar);
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFixedHeight(1);
    line->setFrameShadow(QFrame::Plain);
    line->setStyleSheet(QStringLiteral("color: palette(midlight);"));
    column->addWidget(line);
    column->addWidget(panes_);

    addPane(
        tr("General"), QStringLiteral("gearshape"),
        new SettingsView(collaborators.defaults, collaborators.hotkey, collaborators.loginItem));
    auto* browsers = new BrowserPermissionsView(collaborators.automation, collaborators.workspace,
                                                collaborators.clipboard,
                                                BrowserPermissionsView::settingsPaneUse, [] {});
    // 620 x 420 at least; taller when several browsers need their help lines
    browsers->setFixedWidth(620);
    browsers->setMinimumHeight(420);
    addPane(tr("Browsers"), QStringLiteral("globe"), browsers);
    addPane(tr("AI Agent"), QStringLiteral("sparkles"),
            new MCPSettingsView(collaborators.defaults, collaborators.tokens,
                                collaborators.controller, collaborators.clipboard));

    connect(switcher_, &QButtonGroup::idClicked, this, &SettingsWindow::switchTo);
    switchTo(general);
}

void SettingsWindow::addPane(const QString& title, const QString& symbol, QWidget* content) {
    const int index = panes_->addWidget(content);
    content->installEventFilter(this);
    titles_.append(title);
    auto* button = new QToolButton(this);
    button->setText(title);
    button->setObjectName(QStringLiteral("pane_") + QString::number(index));
    button->setIcon(SystemSymbol::icon(symbol, palette().color(QPalette::WindowText)));
    button->setIconSize(QSize(24, 24));
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setCheckable(true);
    button->setAutoRaise(true);
    button->setMinimumWidth(72);
    switcher_->addButton(button, index);
    switcherRow_->insertWidget(switcherRow_->count() - 1, button);
}

void SettingsWindow::switchTo(int index) {
    if (index < 0 || index >= panes_->count())
        return;
    panes_->setCurrentIndex(index);
    switcher_->button(index)->setChecked(true);
    // the window takes the size of the pane it shows
    for (int other = 0; other < panes_->count(); ++other) {
        panes_->widget(other)->setSizePolicy(
            other == index ? QSizePolicy::Preferred : QSizePolicy::Ignored,
            other == index ? QSizePolicy::Preferred : QSizePolicy::Ignored);
    }
    fitToPane();
}

void SettingsWindow::fitToPane() {
    // a stack is as tall as its tallest page; the window is as tall as the pane it shows
    QWidget* pane = panes_->currentWidget();
    const int width = qMax(pane->minimumSizeHint().width(), pane->sizeHint().width());
    const int paneHeight =
        pane->hasHeightForWidth() ? pane->heightForWidth(width) : pane->sizeHint().height();
    const int chrome = switcherRow_->parentWidget()->sizeHint().height() + 1;
    // the window's minimum follows the stack's, which follows the pane now shown
    panes_->layout()->invalidate();
    layout()->invalidate();
    layout()->activate();
    resize(QSize(width, chrome + qMax(paneHeight, pane->minimumHeight())));
}

bool SettingsWindow::eventFilter(QObject* watched, QEvent* event) {
    // a pane that grew (a snippet opened, a browser row appeared) gets room at once
    if (event->type() == QEvent::LayoutRequest && watched == panes_->currentWidget())
        QMetaObject::invokeMethod(this, &SettingsWindow::fitToPane, Qt::QueuedConnection);
    return QWidget::eventFilter(watched, event);
}

void SettingsWindow::showPane(int index) {
    switchTo(index < 0 ? currentPane() : index);
    show();
    raise();
    activateWindow();
}

int SettingsWindow::currentPane() const {
    return panes_->currentIndex();
}

QStringList SettingsWindow::paneTitles() const {
    return titles_;
}

QWidget* SettingsWindow::pane(int index) const {
    return panes_->widget(index);
}
