#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

// The few symbols our screens show ("gearshape", "globe", "sparkles", "checkmark.circle.fill",
// "hand.raised.fill", "keyboard", "safari", "square.grid.2x2.fill"), painted by us so that they
// look the same on every desktop, icon theme or none. An unknown name paints nothing.
class SystemSymbol {
public:
    static bool isKnown(const QString& name);
    // `size` in device-independent pixels, sharp on high-density screens.
    static QPixmap pixmap(const QString& name, int size, const QColor& color,
                          qreal devicePixelRatio = 1.0);
    static QIcon icon(const QString& name, const QColor& color);
};

// The colours of the screens' states, kept in one place.
namespace SymbolColors {
inline QColor green() {
    return QColor(0x34, 0xC7, 0x59);
}
inline QColor red() {
    return QColor(0xFF, 0x3B, 0x30);
}
inline QColor orange() {
    return QColor(0xFF, 0x95, 0x00);
}
inline QColor accent() {
    return QColor(0x0A, 0x84, 0xFF);
}
} // namespace SymbolColors
