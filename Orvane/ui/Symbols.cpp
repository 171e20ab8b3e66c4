#include "Orvane/ui/Symbols.h"

#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QPixmap>

#include <algorithm>

namespace {
// The largest square inside `box`, centred.
QRectF square(const QRectF& box) {
    const qreal side = std::min(box.width(), box.height());
    QRectF result(0, 0, side, side);
    result.moveCenter(box.center());
    return result;
}

QPen strokePen(const QColor& colour, qreal width) {
    QPen pen(colour, width);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

void paintMagnifyingGlass(QPainter& painter, const QRectF& s, const QColor& colour) {
    const qreal w = s.width();
    painter.setPen(strokePen(colour, w * 0.11));
    const QRectF lens(s.left() + w * 0.1, s.top() + w * 0.1, w * 0.58, w * 0.58);
    painter.drawEllipse(lens);
    const QPointF from = lens.center() + QPointF(w * 0.21, w * 0.21);
    painter.drawLine(from, s.topLeft() + QPointF(w * 0.88, w * 0.88));
}

void paintArrowClockwise(QPainter& painter, const QRectF& s, const QColor& colour) {
    const qreal w = s.width();
    painter.setPen(strokePen(colour, w * 0.1));
    const QRectF ring = s.adjusted(w * 0.14, w * 0.16, -w * 0.14, -w * 0.12);
    // open at the top right, where the arrow head sits
    painter.drawArc(ring, 75 * 16, 300 * 16);
    const QPointF tip = QPointF(ring.center().x() + w * 0.09, ring.top());
    QPainterPath head;
    head.moveTo(tip + QPointF(-w * 0.16, -w * 0.15));
    head.lineTo(tip + QPointF(w * 0.03, 0));
    head.lineTo(tip + QPointF(-w * 0.16, w * 0.15));
    painter.drawPath(head);
}

void paintEllipsisCircle(QPainter& painter, const QRectF& s, const QColor& colour) {
    const qreal w = s.width();
    painter.setPen(strokePen(colour, w * 0.08));
    painter.drawEllipse(s.adjusted(w * 0.06, w * 0.06, -w * 0.06, -w * 0.06));
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    const qreal r = w * 0.065;
    for (int i = -1; i <= 1; ++i)
        painter.drawEllipse(s.center() + QPointF(i * w * 0.22, 0), r, r);
}

void paintXmarkCircleFill(QPainter& painter, const QRectF& s, const QColor& colour) {
    const qreal w = s.width();
    QPainterPath disc;
    disc.addEllipse(s.adjusted(w * 0.04, w * 0.04, -w * 0.04, -w * 0.04));
    QPainterPath cross;
    const qreal a = w * 0.19;
    cross.moveTo(s.center() + QPointF(-a, -a));
    cross.lineTo(s.center() + QPointF(a, a));
    cross.moveTo(s.center() + QPointF(a, -a));
    cross.lineTo(s.center() + QPointF(-a, a));
    QPainterPathStroker stroker;
    stroker.setWidth(w * 0.11);
    stroker.setCapStyle(Qt::RoundCap);
    // the cross is cut out of the disc, so the row's own background shows through it
    painter.fillPath(disc.subtracted(stroker.createStroke(cross)), colour);
}

void paintGlobe(QPainter& painter, const QRectF& s, const QColor& colour) {
    const qreal w = s.width();
    const QRectF ball = s.adjusted(w * 0.07, w * 0.07, -w * 0.07, -w * 0.07);
    painter.setPen(strokePen(colour, std::max<qreal>(1.0, w * 0.07)));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(ball);
    painter.drawEllipse(ball.adjusted(ball.width() * 0.27, 0, -ball.width() * 0.27, 0));
    painter.drawLine(QPointF(ball.center().x(), ball.top()),
                     QPointF(ball.center().x(), ball.bottom()));
    painter.drawLine(QPointF(ball.left(), ball.center().y()),
                     QPointF(ball.right(), ball.center().y()));
    const qreal lat = ball.height() * 0.24;
    const qreal inset = ball.width() * 0.09;
    painter.drawLine(QPointF(ball.left() + inset, ball.center().y() - lat),
                     QPointF(ball.right() - inset, ball.center().y() - lat));
    painter.drawLine(QPointF(ball.left() + inset, ball.center().y() + lat),
                     QPointF(ball.right() - inset, ball.center().y() + lat));
}

void paintEyeSlash(QPainter& painter, const QRectF& s, const QColor& colour) {
    const qreal w = s.width();
    painter.setPen(strokePen(colour, w * 0.08));
    // the eye: two arcs meeting at the corners, a pupil, and a bar struck through them
    QPainterPath eye;
    const QPointF left(s.left() + w * 0.06, s.center().y());
    const QPointF right(s.right() - w * 0.06, s.center().y());
    eye.moveTo(left);
    eye.quadTo(QPointF(s.center().x(), s.top() + w * 0.08), right);
    eye.quadTo(QPointF(s.center().x(), s.bottom() - w * 0.08), left);
    painter.drawPath(eye);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawEllipse(s.center(), w * 0.14, w * 0.14);
    painter.setBrush(Qt::NoBrush);
    const QPointF from(s.left() + w * 0.14, s.top() + w * 0.1);
    const QPointF to(s.right() - w * 0.14, s.bottom() - w * 0.1);
    // a gap in the background colour's place keeps the bar readable across the eye
    QPainterPathStroker gap;
    gap.setWidth(w * 0.2);
    QPainterPath bar;
    bar.moveTo(from);
    bar.lineTo(to);
    painter.save();
    painter.setCompositionMode(QPainter::CompositionMode_Clear);
    painter.fillPath(gap.createStroke(bar), Qt::transparent);
    painter.restore();
    painter.setPen(strokePen(colour, w * 0.08));
    painter.drawLine(from, to);
}
} // namespace

void paintSymbol(QPainter& painter, Symbol symbol, const QRectF& box, const QColor& colour) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    const QRectF s = square(box);
    switch (symbol) {
    case Symbol::magnifyingGlass:
        paintMagnifyingGlass(painter, s, colour);
        break;
    case Symbol::arrowClockwise:
        paintArrowClockwise(painter, s, colour);
        break;
    case Symbol::ellipsisCircle:
        paintEllipsisCircle(painter, s, colour);
        break;
    case Symbol::xmarkCircleFill:
        paintXmarkCircleFill(painter, s, colour);
        break;
    case Symbol::globe:
        paintGlobe(painter, s, colour);
        break;
    case Symbol::eyeSlash:
        paintEyeSlash(painter, s, colour);
        break;
    }
    painter.restore();
}

QIcon symbolIcon(Symbol symbol, int size, const QColor& colour) {
    QIcon icon;
    for (const int scale : {1, 2}) {
        QPixmap pixmap(size * scale, size * scale);
        pixmap.fill(Qt::transparent);
        {
            QPainter painter(&pixmap);
            paintSymbol(painter, symbol, QRectF(0, 0, pixmap.width(), pixmap.height()), colour);
        }
        icon.addPixmap(pixmap);
    }
    return icon;
}
