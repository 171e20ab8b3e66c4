#include "Orvane/ui/onboarding/WelcomeView.h"

#include "Orvane/ui/onboarding/ScreenStyle.h"
#include "Orvane/ui/onboarding/SystemSymbol.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace ScreenStyle;

WelcomeView::WelcomeView(std::function<void()> continueAction, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("welcomePage"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(32, 32, 32, 32);
    column->setSpacing(12);
    column->addStretch(1);

    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("appIcon"));
    const QIcon appIcon = QApplication::windowIcon();
    const qreal ratio = devicePixelRatioF();
    icon->setPixmap(appIcon.isNull() ? SystemSymbol::pixmap(QStringLiteral("square.grid.2x2.fill"),
                                                            160, SymbolColors::accent(), ratio)
                                     : appIcon.pixmap(QSize(160, 160), ratio));
    icon->setAlignment(Qt::AlignCenter);
    column->addWidget(icon);

    column->addWidget(label(tr("Welcome to Orvane"), Text::title, this));
    auto* body = label(tr("Find and switch between your open browser tabs at lightning speed.\n"
                          "To get started, we need to set up a few permissions."),
                       Text::title3, this);
    useColour(body, secondary(this));
    body->setContentsMargins(16, 0, 16, 0);
    column->addWidget(body);
    column->addSpacing(12);

    auto* start = prominentButton(tr("Get Started"), this);
    start->setObjectName(QStringLiteral("getStarted"));
    start->setDefault(true);
    connect(start, &QPushButton::clicked, this, [action = std::move(continueAction)] {
        if (action)
            action();
    });
    column->addWidget(start, 0, Qt::AlignHCenter);
    column->addStretch(1);
}
