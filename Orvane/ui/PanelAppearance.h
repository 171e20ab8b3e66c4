#pragma once

#include <QColor>

class QPalette;

// The colour drawn at an opacity: its own alpha scaled by `opacity`.
inline QColor withOpacity(QColor colour, double opacity) {
    colour.setAlphaF(float(colour.alphaF() * opacity));
    return colour;
}

// The colours of one appearance mode of the panel: 0 follows the system, 1 forces light, 2 forces
// dark, 3 is the dark "Sci-Fi" look with its glowing frame.
struct PanelAppearance {
    int mode = 0;
    bool dark = false;
    QColor primary;   // text
    QColor secondary; // symbols, secondary text
    QColor urlText;   // the gray of the URL line
    QColor accent;    // the selection
    QColor material;  // the translucent fill behind the list column

    bool isSciFi() const { return mode == 3; }
    QColor selectionFill() const; // accent at 0.2
    QColor hoverFill() const;     // primary at 0.06

    // The sRGB colours of the Sci-Fi frame.
    static QColor sciFiFill(); // 0.035, 0.051, 0.102 at 0.7
    static QColor sciFiGlow(); // 0, 0.78, 1.0

    static PanelAppearance forMode(int mode, const QPalette& system);
};
