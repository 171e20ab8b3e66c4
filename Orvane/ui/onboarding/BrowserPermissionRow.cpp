#include "Orvane/ui/onboarding/BrowserPermissionRow.h"

#include "Orvane/ui/onboarding/RemoteDebuggingHelp.h"
#include "Orvane/ui/onboarding/ScreenStyle.h"
#include "Orvane/ui/onboarding/SystemSymbol.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace ScreenStyle;

BrowserPermissionRow::BrowserPermissionRow(BrowserDefinition browser, const QIcon& icon,
                                           Actions actions, QWidget* parent)
    : QFrame(parent)
    , browser_(std::move(browser))
    , statusLabel_(label(QString(), Text::body, this, false, true))
    , granted_(new QLabel(this))
    , request_(borderedButton(tr("Request"), this))
    , help_(new QWidget(this)) {
    setObjectName(QStringLiteral("browserRow"));
    setStyleSheet(QStringLiteral("QFrame#browserRow { background: palette(button);"
                                 " border-radius: 8px; }"));
    statusLabel_->setObjectName(QStringLiteral("status"));
    request_->setObjectName(QStringLiteral("request"));
    request_->setMinimumSize(90, 30);

    auto* iconLabel = new QLabel(this);
    iconLabel->setFixedSize(32, 32);
    iconLabel->setPixmap(icon.isNull() ? SystemSymbol::pixmap(QStringLiteral("safari"), 32,
                                                              secondary(this), devicePixelRatioF())
                                       : icon.pixmap(QSize(32, 32), devicePixelRatioF()));
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    names->addWidget(label(browser_.name, Text::headline, this, true, true));
    names->addWidget(statusLabel_);
    granted_->setPixmap(SystemSymbol::pixmap(QStringLiteral("checkmark.circle.fill"), 22,
                                             SymbolColors::green(), devicePixelRatioF()));

    auto* top = new QHBoxLayout;
    top->setSpacing(12);
    top->addWidget(iconLabel);
    top->addLayout(names, 1);
    top->addWidget(granted_);
    top->addWidget(request_);

    // how to let Orvane reach this browser, shown until it can
    auto* helpColumn = new QVBoxLayout(help_);
    helpColumn->setContentsMargins(44, 0, 0, 0);
    helpColumn->setSpacing(6);
    auto* explanation =
        label(RemoteDebuggingHelp::explanation(browser_), Text::caption, help_, false, true);
    useColour(explanation, secondary(this));
    helpColumn->addWidget(explanation);
    auto* commandRow = new QHBoxLayout;
    const QString command = RemoteDebuggingHelp::launchCommand(browser_);
    auto* commandText = new QLabel(command, help_);
    commandText->setObjectName(QStringLiteral("launchCommand"));
    commandText->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    commandText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    commandText->setWordWrap(true);
    auto* copy = new QPushButton(tr("Copy"), help_);
    copy->setObjectName(QStringLiteral("copyLaunchCommand"));
    commandRow->addWidget(commandText, 1);
    commandRow->addWidget(copy);
    helpColumn->addLayout(commandRow);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);
    column->addLayout(top);
    column->addWidget(help_);

    connect(request_, &QPushButton::clicked, this, [this, request = actions.request] {
        if (request)
            request(browser_);
    });
    connect(copy, &QPushButton::clicked, this, [command, copyText = actions.copy] {
        if (copyText)
            copyText(command);
    });
    setStatus(AutomationPermissionStatus::unknown);
}

QString BrowserPermissionRow::statusText() const {
    return statusLabel_->text();
}

void BrowserPermissionRow::setStatus(AutomationPermissionStatus status) {
    status_ = status;
    switch (status) {
    case AutomationPermissionStatus::granted:
        statusLabel_->setText(tr("Access granted"));
        useColour(statusLabel_, SymbolColors::green());
        break;
    case AutomationPermissionStatus::denied:
        statusLabel_->setText(tr("Access denied"));
        useColour(statusLabel_, SymbolColors::red());
        break;
    case AutomationPermissionStatus::unknown:
        statusLabel_->setText(tr("Access needed"));
        useColour(statusLabel_, secondary(this));
        break;
    }
    const bool granted = status == AutomationPermissionStatus::granted;
    granted_->setVisible(granted);
    request_->setVisible(!granted);
    help_->setVisible(!granted);
}
