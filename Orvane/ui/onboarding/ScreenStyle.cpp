#include "Orvane/ui/onboarding/ScreenStyle.h"

#include "Orvane/ui/onboarding/SystemSymbol.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QPushButton>

namespace ScreenStyle {

QFont font(Text style, bool bold) {
    QFont font = QApplication::font();
    const qreal body = font.pointSizeF() > 0 ? font.pointSizeF() : 10.0;
    qreal scale = 1.0;
    switch (style) {
    case Text::title:
        scale = 2.0;
        bold = true;
        break;
    case Text::title2:
        scale = 1.6;
        break;
    case Text::title3:
        scale = 1.3;
        break;
    case Text::headline:
        scale = 1.05;
        bold = true;
        break;
    case Text::body:
        break;
    case Text::callout:
        scale = 0.95;
        break;
    case Text::caption:
        scale = 0.85;
        break;
    }
    font.setPointSizeF(body * scale);
    font.setBold(bold);
    return font;
}

QColor secondary(const QWidget* widget) {
    return widget->palette().color(QPalette::PlaceholderText);
}

void useColour(QWidget* widget, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::Text, colour);
    widget->setPalette(palette);
}

QLabel* label(const QString& text, Text style, QWidget* parent, bool bold, bool leading) {
    auto* label = new QLabel(text, parent);
    label->setFont(font(style, bold));
    label->setWordWrap(true);
    label->setAlignment(leading ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignCenter);
    return label;
}

void setTint(QPushButton* button, const QColor& tint) {
    const QColor colour = tint.isValid() ? tint : SymbolColors::accent();
    button->setProperty("tint", colour.name());
    button->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: white;"
                       " border: none; border-radius: 7px; padding: 5px 18px;"
                       " font-weight: bold; }"
                       "QPushButton:hover { background: %2; }"
                       "QPushButton:pressed { background: %3; }")
            .arg(colour.name(), colour.lighter(110).name(), colour.darker(115).name()));
}

QPushButton* prominentButton(const QString& text, QWidget* parent, const QColor& tint) {
    auto* button = new QPushButton(text, parent);
    button->setMinimumSize(128 + 36, 28 + 10);
    button->setCursor(Qt::PointingHandCursor);
    setTint(button, tint);
    return button;
}

QPushButton* borderedButton(const QString& text, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setMinimumSize(128 + 36, 28 + 10);
    button->setStyleSheet(QStringLiteral("QPushButton { background: palette(button);"
                                         " border: 1px solid palette(mid); border-radius: 7px;"
                                         " padding: 5px 18px; }"
                                         "QPushButton:pressed { background: palette(midlight); }"));
    return button;
}

QFrame* roundedBox(const QString& name, const QString& background, int radius, QWidget* parent) {
    auto* box = new QFrame(parent);
    box->setObjectName(name);
    box->setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border-radius: %3px; }")
                           .arg(name, background)
                           .arg(radius));
    return box;
}

} // namespace ScreenStyle
