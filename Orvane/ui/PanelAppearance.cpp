#include "Orvane/ui/PanelAppearance.h"

#include <QPalette>

namespace {

bool systemIsDark(const QPalette& system) {
    return system.color(QPalette::Window).lightness() < 128;
}

// the system's accent, unless it is too faint to read as a selection
QColor accentFrom(const QPalette& system, bool dark) {
    const QColor highlight = system.color(QPalette::Highlight);
    if (highlight.isValid() && highlight.saturation() > 60)
        return highlight;
    return dark ? QColor(10, 132, 255) : QColor(0, 122, 255);
}
} // namespace

QColor PanelAppearance::selectionFill() const {
    return withOpacity(accent, 0.2);
}

QColor PanelAppearance::hoverFill() const {
    return withOpacity(primary, 0.06);
}

QColor PanelAppearance::sciFiFill() {
    return QColor::fromRgbF(0.035f, 0.051f, 0.102f, 0.7f);
}

QColor PanelAppearance::sciFiGlow() {
    return QColor::fromRgbF(0.0f, 0.78f, 1.0f);
}

PanelAppearance PanelAppearance::forMode(int mode, const QPalette& system) {
    PanelAppearance appearance;
    appearance.mode = mode;
    appearance.dark = mode == 2 || mode == 3 || (mode != 1 && systemIsDark(system));
    if (appearance.dark) {
        appearance.primary = QColor(255, 255, 255, 242);
        appearance.secondary = QColor(235, 235, 245, 153);
        appearance.urlText = QColor(152, 152, 157);
        appearance.material = QColor(30, 30, 34, 214);
    } else {
        appearance.primary = QColor(0, 0, 0, 217);
        appearance.secondary = QColor(60, 60, 67, 153);
        appearance.urlText = QColor(142, 142, 147);
        appearance.material = QColor(246, 246, 248, 219);
    }
    appearance.accent = accentFrom(system, appearance.dark);
    return appearance;
}
