#include "Orvane/ui/onboarding/AccessibilityPermissionView.h"

#include "Orvane/permissions/AccessibilityManager.h"
#include "Orvane/ui/onboarding/ScreenStyle.h"
#include "Orvane/ui/onboarding/SystemSymbol.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

using namespace ScreenStyle;

AccessibilityPermissionView::AccessibilityPermissionView(AccessibilityManager& accessibility,
                                                         std::function<void()> request,
                                                         std::function<void()> continueAction,
                                                         QWidget* parent)
    : QWidget(parent)
    , accessibility_(accessibility)
    , request_(std::move(request))
    , continue_(std::move(continueAction))
    , quit_([] { QCoreApplication::quit(); })
    , symbol_(new QLabel(this))
    , title_(label(QString(), Text::title, this))
    , body_(label(QString(), Text::title3, this))
    , dot_(new QLabel(this))
    , status_(label(QString(), Text::title3, this))
    , next_(prominentButton(tr("Next"), this, SymbolColors::green()))
    , requestAccess_(prominentButton(tr("Request Access"), this))
    , quitButton_(borderedButton(tr("Quit"), this)) {
    setObjectName(QStringLiteral("accessibilityPage"));
    setWindowTitle(tr("Accessibility Required"));
    title_->setObjectName(QStringLiteral("title"));
    body_->setObjectName(QStringLiteral("body"));
    status_->setObjectName(QStringLiteral("status"));
    next_->setObjectName(QStringLiteral("next"));
    requestAccess_->setObjectName(QStringLiteral("requestAccess"));
    quitButton_->setObjectName(QStringLiteral("quit"));
    useColour(body_, secondary(this));
    body_->setContentsMargins(16, 0, 16, 0);
    QFont medium = status_->font();
    medium.setWeight(QFont::Medium);
    status_->setFont(medium);
    symbol_->setAlignment(Qt::AlignCenter);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(32, 32, 32, 32);
    column->setSpacing(24);
    column->addWidget(symbol_);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(12);
    texts->addWidget(title_);
    texts->addWidget(body_);
    column->addLayout(texts);

    auto* statusRow = new QHBoxLayout;
    statusRow->setSpacing(8);
    statusRow->addStretch(1);
    statusRow->addWidget(dot_);
    status_->setWordWrap(false);
    statusRow->addWidget(status_);
    statusRow->addStretch(1);
    column->addLayout(statusRow);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    buttons->addStretch(1);
    buttons->addWidget(next_);
    buttons->addWidget(requestAccess_);
    buttons->addWidget(quitButton_);
    buttons->addStretch(1);
    column->addLayout(buttons);
    column->addStretch(1);

    connect(next_, &QPushButton::clicked, this, [this] {
        if (continue_)
            continue_();
    });
    connect(requestAccess_, &QPushButton::clicked, this, [this] {
        if (request_)
            request_();
    });
    connect(quitButton_, &QPushButton::clicked, this, [this] {
        if (quit_)
            quit_();
    });
    connect(&accessibility_, &AccessibilityManager::isTrustedChanged, this,
            &AccessibilityPermissionView::trustChanged);
    refresh();
}

void AccessibilityPermissionView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    accessibility_.startPolling();
    accessibility_.checkTrust(false);
}

void AccessibilityPermissionView::trustChanged(bool trusted) {
    refresh();
    if (trusted && isVisible()) {
        // back in front of whatever the user switched to while making the session usable
        window()->raise();
        window()->activateWindow();
    }
}

void AccessibilityPermissionView::refresh() {
    const bool trusted = accessibility_.isTrusted();
    const qreal ratio = devicePixelRatioF();
    symbol_->setPixmap(trusted ? SystemSymbol::pixmap(QStringLiteral("checkmark.circle.fill"), 96,
                                                      SymbolColors::green(), ratio)
                               : SystemSymbol::pixmap(QStringLiteral("hand.raised.fill"), 96,
                                                      SymbolColors::accent(), ratio));
    title_->setText(trusted ? tr("Access Granted!") : tr("Accessibility Access Required"));
    body_->setText(
        trusted ? tr("Orvane now has the necessary permissions.")
                : tr("Orvane needs an X11 session to switch between windows and browser tabs and "
                     "to listen for its global shortcut.\n\nThis session offers neither: it is a "
                     "Wayland session where global shortcuts are not available. Log in with an "
                     "X11 session (for example \"GNOME on Xorg\"), then press Request Access to "
                     "check again."));
    QPixmap dot(QSize(8, 8) * ratio);
    dot.setDevicePixelRatio(ratio);
    dot.fill(Qt::transparent);
    {
        QPainter painter(&dot);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(trusted ? SymbolColors::green() : SymbolColors::red());
        painter.drawEllipse(QRectF(0, 0, 8, 8));
    }
    dot_->setPixmap(dot);
    status_->setText(trusted ? tr("Status: Access granted") : tr("Status: Access not granted"));
    next_->setVisible(trusted);
    requestAccess_->setVisible(!trusted);
    quitButton_->setVisible(!trusted);
}
