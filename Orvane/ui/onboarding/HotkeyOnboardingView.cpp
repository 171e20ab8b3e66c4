#include "Orvane/ui/onboarding/HotkeyOnboardingView.h"

#include "Orvane/ui/onboarding/ScreenStyle.h"
#include "Orvane/ui/onboarding/SystemSymbol.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace ScreenStyle;

HotkeyOnboardingView::HotkeyOnboardingView(ShortcutRecorder::Backend hotkey,
                                           std::function<void()> continueAction, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("hotkeyPage"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(32, 32, 32, 32);
    column->setSpacing(12);
    column->addStretch(1);

    auto* symbol = new QLabel(this);
    symbol->setPixmap(SystemSymbol::pixmap(QStringLiteral("keyboard"), 96, SymbolColors::accent(),
                                           devicePixelRatioF()));
    symbol->setAlignment(Qt::AlignCenter);
    column->addWidget(symbol);
    column->addWidget(label(tr("Set Your Hotkey"), Text::title, this));
    auto* lead = label(tr("Choose a shortcut to open Orvane from anywhere."), Text::title3, this);
    useColour(lead, secondary(this));
    column->addWidget(lead);
    column->addSpacing(8);

    QFrame* box = roundedBox(QStringLiteral("hotkeyBox"), QStringLiteral("rgba(127, 127, 127, 28)"),
                             10, this);
    auto* boxColumn = new QVBoxLayout(box);
    boxColumn->setContentsMargins(20, 20, 20, 20);
    boxColumn->setSpacing(12);
    auto* recorder = new ShortcutRecorder(tr("Open Orvane"), std::move(hotkey), box);
    recorder->setLabelFont(ScreenStyle::font(Text::title3, true));
    boxColumn->addWidget(recorder);
    auto* howTo =
        label(tr("How to use: press your hotkey, type to find a tab, then press Return to switch."),
              Text::body, box, false, true);
    useColour(howTo, secondary(this));
    boxColumn->addWidget(howTo);
    box->setFixedWidth(520);
    // stretches, not an alignment: an aligned item would lose the wrapped line's height
    auto* centred = new QHBoxLayout;
    centred->addStretch(1);
    centred->addWidget(box);
    centred->addStretch(1);
    column->addLayout(centred);
    column->addSpacing(12);

    auto* finish = prominentButton(tr("Finish Setup"), this, SymbolColors::green());
    finish->setObjectName(QStringLiteral("finishSetup"));
    connect(finish, &QPushButton::clicked, this, [action = std::move(continueAction)] {
        if (action)
            action();
    });
    column->addWidget(finish, 0, Qt::AlignHCenter);
    column->addStretch(1);
}
