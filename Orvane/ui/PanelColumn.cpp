#include "Orvane/ui/PanelColumn.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {
// One horizontal and one vertical running-sum box pass over an 8-bit alpha image.
void boxBlurPass(QImage& image, int radius) {
    const int width = image.width();
    const int height = image.height();
    const int window = 2 * radius + 1;
    std::vector<uchar> line(size_t(std::max(width, height)));
    for (int y = 0; y < height; ++y) {
        uchar* row = image.scanLine(y);
        std::copy(row, row + width, line.begin());
        int sum = 0;
        for (int x = -radius; x <= radius; ++x)
            sum += line[size_t(std::clamp(x, 0, width - 1))];
        for (int x = 0; x < width; ++x) {
            row[x] = uchar(sum / window);
            sum += line[size_t(std::min(x + radius + 1, width - 1))];
            sum -= line[size_t(std::max(x - radius, 0))];
        }
    }
    for (int x = 0; x < width; ++x) {
        for (int y = 0; y < height; ++y)
            line[size_t(y)] = image.scanLine(y)[x];
        int sum = 0;
        for (int y = -radius; y <= radius; ++y)
            sum += line[size_t(std::clamp(y, 0, height - 1))];
        for (int y = 0; y < height; ++y) {
            image.scanLine(y)[x] = uchar(sum / window);
            sum += line[size_t(std::min(y + radius + 1, height - 1))];
            sum -= line[size_t(std::max(y - radius, 0))];
        }
    }
}

// Three box passes come close to a Gaussian of the given radius.
QImage blurredAlpha(QImage alpha, qreal radius) {
    const int pass = std::max(1, int(std::lround(radius / 3.0)));
    for (int i = 0; i < 3; ++i)
        boxBlurPass(alpha, pass);
    return alpha;
}

// The image's alpha as an 8-bit mask.
QImage alphaOf(const QImage& image) {
    return image.convertToFormat(QImage::Format_Alpha8);
}

// The mask painted in `colour` (its alpha scales the colour's).
QImage tinted(const QImage& mask, const QColor& colour) {
    QImage result(mask.size(), QImage::Format_ARGB32_Premultiplied);
    result.setDevicePixelRatio(mask.devicePixelRatio());
    result.fill(colour);
    QPainter painter(&result);
    painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    painter.drawImage(0, 0, mask);
    return result;
}

} // namespace

PanelColumn::PanelColumn(QWidget* parent)
    : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
}

void PanelColumn::setAppearance(const PanelAppearance& appearance) {
    appearance_ = appearance;
    const int margin = appearance_.isSciFi() ? sciFiGlowMargin + sciFiPadding : 0;
    setContentsMargins(margin, margin, margin, margin);
    sciFiCache_ = {};
    update();
}

void PanelColumn::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (appearance_.isSciFi()) {
        painter.drawPixmap(0, 0, sciFiFrame());
        return;
    }
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), materialRadius, materialRadius);
    painter.fillPath(shape, appearance_.material);
}

QPixmap PanelColumn::sciFiFrame() const {
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    if (!sciFiCache_.isNull() && sciFiCache_.size() == pixels)
        return sciFiCache_;

    const QRectF frame = QRectF(rect()).adjusted(sciFiGlowMargin, sciFiGlowMargin, -sciFiGlowMargin,
                                                 -sciFiGlowMargin);
    QPainterPath shape;
    shape.addRoundedRect(frame, sciFiRadius, sciFiRadius);
    const QColor glow = PanelAppearance::sciFiGlow();

    auto blank = [&] {
        QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::transparent);
        return image;
    };

    // the frame itself: the dark fill, the sharp edge, and a softer wider edge over it
    QImage body = blank();
    {
        QPainter painter(&body);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(shape, PanelAppearance::sciFiFill());
        painter.strokePath(shape, QPen(glow, 5));
    }
    QImage softEdge = blank();
    {
        QPainter painter(&softEdge);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.strokePath(shape, QPen(glow, 8));
    }
    const QImage softEdgeBlurred =
        tinted(blurredAlpha(alphaOf(softEdge), 2 * ratio), withOpacity(glow, 0.55));
    {
        QPainter painter(&body);
        painter.drawImage(0, 0, softEdgeBlurred);
    }

    // two glows without offset behind it, taken from the frame's own shape
    const QImage mask = alphaOf(body);
    QImage result = blank();
    {
        QPainter painter(&result);
        // the glow ends at the panel's rounded corners, not at a square edge
        QPainterPath panel;
        panel.addRoundedRect(QRectF(rect()), materialRadius, materialRadius);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setClipPath(panel);
        painter.drawImage(0, 0, tinted(blurredAlpha(mask, 40 * ratio), withOpacity(glow, 0.45)));
        painter.drawImage(0, 0, tinted(blurredAlpha(mask, 14 * ratio), withOpacity(glow, 0.85)));
        painter.drawImage(0, 0, body);
    }
    sciFiCache_ = QPixmap::fromImage(result);
    sciFiCache_.setDevicePixelRatio(ratio);
    return sciFiCache_;
}
