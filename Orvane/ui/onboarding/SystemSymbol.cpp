#include "Orvane/ui/onboarding/SystemSymbol.h"

#include <QPainter>
#include <QPainterPath>
#include <QtMath>

#include <functional>
#include <map>

namespace {

using Painter = std::function<void(QPainter&, const QColor&)>;

// Every symbol is drawn in a 100 x 100 box.
QPainterPath star(QPointF centre, qreal radius) {
    QPainterPath path;
    const qreal waist = radius * 0.18;
    path.moveTo(centre.x(), centre.y() - radius);
    path.quadTo(centre.x() + waist, centre.y() - waist, centre.x() + radius, centre.y());
    path.quadTo(centre.x() + waist, centre.y() + waist, centre.x(), centre.y() + radius);
    path.quadTo(centre.x() - waist, centre.y() + waist, centre.x() - radius, centre.y());
    path.quadTo(centre.x() - waist, centre.y() - waist, centre.x(), centre.y() - radius);
    return path;
}

void gear(QPainter& p, const QColor& color) {
    QPainterPath teeth;
    const int count = 8;
    for (int i = 0; i < count; ++i) {
        QPainterPath tooth;
        tooth.addRoundedRect(QRectF(-9, -46, 18, 22), 4, 4);
        QTransform turn;
        turn.translate(50, 50);
        turn.rotate(360.0 / count * i);
        teeth = teeth.united(turn.map(tooth));
    }
    QPainterPath body;
    body.addEllipse(QPointF(50, 50), 34, 34);
    body = body.united(teeth);
    QPainterPath hole;
    hole.addEllipse(QPointF(50, 50), 14, 14);
    p.fillPath(body.subtracted(hole), color);
}

void globe(QPainter& p, const QColor& color) {
    p.setPen(QPen(color, 6));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(50, 50), 44, 44);
    p.drawEllipse(QPointF(50, 50), 18, 44);
    p.drawLine(QPointF(50, 6), QPointF(50, 94));
    p.drawLine(QPointF(6, 50), QPointF(94, 50));
    p.setPen(QPen(color, 5));
    p.drawLine(QPointF(14, 28), QPointF(86, 28));
    p.drawLine(QPointF(14, 72), QPointF(86, 72));
}

void sparkles(QPainter& p, const QColor& color) {
    p.fillPath(star(QPointF(42, 58), 38), color);
    p.fillPath(star(QPointF(80, 20), 16), color);
    p.fillPath(star(QPointF(84, 76), 10), color);
}

void checkmarkCircle(QPainter& p, const QColor& color) {
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(QPointF(50, 50), 48, 48);
    QPen pen(Qt::white, 10, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    QPainterPath tick;
    tick.moveTo(28, 52);
    tick.lineTo(44, 68);
    tick.lineTo(73, 34);
    p.drawPath(tick);
}

void handRaised(QPainter& p, const QColor& color) {
    QPainterPath hand;
    // four fingers of slightly different lengths, a thumb and the palm
    const qreal tops[] = {22, 10, 14, 26};
    for (int i = 0; i < 4; ++i) {
        QPainterPath finger;
        finger.addRoundedRect(QRectF(28 + i * 14, tops[i], 12, 62 - tops[i]), 6, 6);
        hand = hand.united(finger);
    }
    QPainterPath thumb;
    thumb.addRoundedRect(QRectF(-6, -34, 12, 40), 6, 6);
    QTransform tilt;
    tilt.translate(24, 66);
    tilt.rotate(-38);
    hand = hand.united(tilt.map(thumb));
    QPainterPath palm;
    palm.addRoundedRect(QRectF(26, 46, 56, 48), 20, 20);
    hand = hand.united(palm);
    p.fillPath(hand, color);
}

void keyboard(QPainter& p, const QColor& color) {
    p.setPen(QPen(color, 6));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(5, 22, 90, 56), 10, 10);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    for (int row = 0; row < 2; ++row) {
        for (int column = 0; column < 6; ++column)
            p.drawRoundedRect(QRectF(15 + column * 12.4, 32 + row * 12, 8, 8), 2, 2);
    }
    p.drawRoundedRect(QRectF(27, 58, 46, 8), 2, 2);
}

void compass(QPainter& p, const QColor& color) {
    p.setPen(QPen(color, 6));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(50, 50), 44, 44);
    QPolygonF needle;
    needle << QPointF(72, 28) << QPointF(56, 56) << QPointF(28, 72) << QPointF(44, 44);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawPolygon(needle);
}

void grid(QPainter& p, const QColor& color) {
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    for (int row = 0; row < 2; ++row) {
        for (int column = 0; column < 2; ++column)
            p.drawRoundedRect(QRectF(6 + column * 48, 6 + row * 48, 40, 40), 10, 10);
    }
}

const std::map<QString, Painter>& painters() {
    static const std::map<QString, Painter> table{
        {QStringLiteral("gearshape"), gear},
        {QStringLiteral("globe"), globe},
        {QStringLiteral("sparkles"), sparkles},
        {QStringLiteral("checkmark.circle.fill"), checkmarkCircle},
        {QStringLiteral("hand.raised.fill"), handRaised},
        {QStringLiteral("keyboard"), keyboard},
        {QStringLiteral("safari"), compass},
        {QStringLiteral("square.grid.2x2.fill"), grid},
    };
    return table;
}

} // namespace

bool SystemSymbol::isKnown(const QString& name) {
    return painters().count(name) > 0;
}

QPixmap SystemSymbol::pixmap(const QString& name, int size, const QColor& color,
                             qreal devicePixelRatio) {
    QPixmap pixmap(QSize(size, size) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    const auto found = painters().find(name);
    if (found == painters().end())
        return pixmap;
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(size / 100.0, size / 100.0);
    found->second(painter, color);
    return pixmap;
}

QIcon SystemSymbol::icon(const QString& name, const QColor& color) {
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64})
        icon.addPixmap(pixmap(name, size, color, 1.0));
    return icon;
}
