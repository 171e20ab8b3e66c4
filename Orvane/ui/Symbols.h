#pragma once

#include <QColor>
#include <QIcon>
#include <QRectF>

class QPainter;

// The few symbols the panel shows, drawn as vectors so they stay sharp at every size and take
// any colour: the desktop's icon theme may lack them or draw them in another style.
enum class Symbol {
    magnifyingGlass,
    arrowClockwise,
    ellipsisCircle,
    xmarkCircleFill,
    globe,
    eyeSlash
};

void paintSymbol(QPainter& painter, Symbol symbol, const QRectF& box, const QColor& colour);
// An icon of the symbol at `size` points, in `colour` (also at twice the pixels for dense screens).
QIcon symbolIcon(Symbol symbol, int size, const QColor& colour);
