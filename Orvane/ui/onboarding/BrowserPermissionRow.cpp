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
                                           const QString& desktopEntry, Actions actions,
                                           QWidget* parent)
    : QFrame(parent)
    , browser_(std::move(browser))
    , statusLabel_(label(QString(), Text::body, this, false, true))
    , detail_(label(QString(), Text::caption, this, false, true))
    , granted_(new QLabel(this))
    , request_(borderedButton(tr("Request"), this))
    , help_(buildHelp(desktopEntry, actions)) {
    setObjectName(QStringLiteral("browserRow"));
    setStyleSheet(QStringLiteral("QFrame#browserRow { background: palette(button);"
                                 " border-radius: 8px; }"));
    statusLabel_->setObjectName(QStringLiteral("status"));
    detail_->setObjectName(QStringLiteral("detail"));
    detail_->setWordWrap(true);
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
    names->addWidget(detail_);
    granted_->setPixmap(SystemSymbol::pixmap(QStringLiteral("checkmark.circle.fill"), 22,
                                             SymbolColors::green(), devicePixelRatioF()));

    auto* top = new QHBoxLayout;
    top->setSpacing(12);
    top->addWidget(iconLabel);
    top->addLayout(names, 1);
    top->addWidget(granted_);
    top->addWidget(request_);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);
    column->addLayout(top);
    column->addWidget(help_);

    connect(request_, &QPushButton::clicked, this, [this, request = actions.request] {
        if (request)
            request(browser_);
    });
    setStatus(AutomationPermissionStatus::unknown);
}

// how to let Orvane reach this browser, shown until it can
QWidget* BrowserPermissionRow::buildHelp(const QString& desktopEntry, const Actions& actions) {
    auto* help = new QWidget(this);
    auto* column = new QVBoxLayout(help);
    column->setContentsMargins(44, 0, 0, 0);
    column->setSpacing(6);
    const auto addText = [&](const QString& text, const QColor& colour) {
        auto* line = label(text, Text::caption, help, false, true);
        useColour(line, colour);
        column->addWidget(line);
        return line;
    };
    addText(RemoteDebuggingHelp::explanation(browser_), secondary(this));
    column->addLayout(commandRow(RemoteDebuggingHelp::launchCommand(browser_, desktopEntry),
                                 QStringLiteral("LaunchCommand"), actions));
    if (const auto entry = RemoteDebuggingHelp::desktopEntryCommand(browser_, desktopEntry)) {
        addText(RemoteDebuggingHelp::desktopEntryExplanation(), secondary(this));
        column->addLayout(commandRow(*entry, QStringLiteral("DesktopEntryCommand"), actions));
    }
    if (const auto warning = RemoteDebuggingHelp::warning(browser_))
        addText(*warning, SymbolColors::orange())->setObjectName(QStringLiteral("portWarning"));
    return help;
}

// The command in a selectable monospaced line, and "Copy" beside it ("copy<name>").
QLayout* BrowserPermissionRow::commandRow(const QString& command, const QString& name,
                                          const Actions& actions) {
    auto* row = new QHBoxLayout;
    auto* text = new QLabel(command);
    text->setObjectName(name.at(0).toLower() + name.mid(1));
    text->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    text->setWordWrap(true);
    auto* copy = new QPushButton(tr("Copy"));
    copy->setObjectName(QStringLiteral("copy") + name);
    row->addWidget(text, 1);
    row->addWidget(copy);
    connect(copy, &QPushButton::clicked, this, [command, copyText = actions.copy] {
        if (copyText)
            copyText(command);
    });
    return row;
}

QString BrowserPermissionRow::statusText() const {
    return statusLabel_->text();
}

QString BrowserPermissionRow::detailText() const {
    return detail_->isHidden() ? QString() : detail_->text();
}

void BrowserPermissionRow::setStatus(AutomationPermissionStatus status,
                                     const AutomationNote& note) {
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
    // the browser's own dialog is the way on now: nothing to request, no command to run
    const bool asking = !granted && note.askingUser;
    if (asking) {
        statusLabel_->setText(tr("Waiting for your answer in %1").arg(browser_.name));
        useColour(statusLabel_, SymbolColors::orange());
    }
    QString reason = granted ? QString() : note.reason;
    if (!reason.isEmpty()) {
        reason[0] = reason[0].toUpper();
        reason += u'.';
    }
    detail_->setText(reason);
    useColour(detail_, secondary(this));
    detail_->setVisible(!reason.isEmpty());
    granted_->setVisible(granted);
    request_->setVisible(!granted && !asking);
    // the remote-debugging advice only where it is what stands in the way
    help_->setVisible(!granted && !asking && reason.isEmpty());
}
