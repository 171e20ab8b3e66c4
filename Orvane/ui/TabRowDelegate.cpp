#include "Orvane/ui/TabRowDelegate.h"

#include "Orvane/ui/Symbols.h"
#include "Orvane/ui/TabListModel.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace {
constexpr int backgroundInsetX = 8;
constexpr int backgroundInsetY = 2;
constexpr int contentInsetX = 10; // from the background's edge to the first element
constexpr int verticalPadding = 3;
constexpr int rowMargin = 4; // above and below the background, between rows
constexpr int spacing = 10;
constexpr int lineSpacing = 4;
constexpr int closeSymbolSize = 16;
constexpr int closeHitSize = 24;
constexpr int browserIconTrailing = 4;
constexpr qreal backgroundRadius = 12;

QFont fontOfPixelSize(int pixels, QFont::Weight weight) {
    QFont font = QApplication::font();
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

} // namespace

TabRowDelegate::TabRowDelegate(const TabListModel& model, QObject* parent)
    : QStyledItemDelegate(parent)
    , model_(model)
    , titleFont_(fontOfPixelSize(13, QFont::DemiBold))
    , urlFont_(fontOfPixelSize(11, QFont::Normal)) {}

int TabRowDelegate::rowHeight() const {
    const int textHeight =
        QFontMetrics(titleFont_).height() + lineSpacing + QFontMetrics(urlFont_).height();
    const int content = std::max({iconSize_, textHeight, closeHitSize});
    return content + 2 * (verticalPadding + backgroundInsetY + rowMargin);
}

TabRowDelegate::RowLayout TabRowDelegate::layout(const QRect& rowRect, bool hasBrowserIcon) const {
    RowLayout result;
    result.background = QRectF(rowRect).adjusted(backgroundInsetX, backgroundInsetY + rowMargin,
                                                 -backgroundInsetX, -backgroundInsetY - rowMargin);
    const int centreY = rowRect.center().y();
    int left = int(result.background.left()) + contentInsetX;
    int right = int(result.background.right()) - contentInsetX + 1;

    auto centred = [centreY](int x, int width, int height) {
        return QRect(x, centreY - height / 2 + (height % 2 == 0 ? 1 : 0), width, height);
    };
    if (hasBrowserIcon) {
        right -= browserIconTrailing;
        result.browserIcon = centred(right - iconSize_, iconSize_, iconSize_);
        right = result.browserIcon.left() - spacing;
    }
    result.close = centred(right - closeHitSize, closeHitSize, closeHitSize);
    right = result.close.left() - spacing;
    if (showFavicons_) {
        result.favicon = centred(left, iconSize_, iconSize_);
        left = result.favicon.right() + 1 + spacing;
    }
    const int textHeight =
        QFontMetrics(titleFont_).height() + lineSpacing + QFontMetrics(urlFont_).height();
    result.text = centred(left, std::max(0, right - left), textHeight);
    return result;
}

QIcon TabRowDelegate::browserIcon(const BrowserTab& tab) const {
    return browserIcon_ ? browserIcon_(tab) : QIcon();
}

QRect TabRowDelegate::closeButtonRect(const QRect& rowRect, const BrowserTab& tab) const {
    return layout(rowRect, !browserIcon(tab).isNull()).close;
}

bool TabRowDelegate::isCloseButtonVisible(const BrowserTab& tab) const {
    return selectedTabId_ == tab.id || hoveredTabId_ == tab.id;
}

QSize TabRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    return {option.rect.width(), rowHeight()};
}

void TabRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                           const QModelIndex& index) const {
    if (!index.isValid() || index.row() >= model_.rowCount())
        return;
    const BrowserTab& tab = model_.tab(index.row());
    const QIcon appIcon = browserIcon(tab);
    const RowLayout row = layout(option.rect, !appIcon.isNull());

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QColor background;
    if (selectedTabId_ == tab.id)
        background = appearance_.selectionFill();
    else if (hoveredTabId_ == tab.id)
        background = appearance_.hoverFill();
    if (background.isValid()) {
        QPainterPath shape;
        shape.addRoundedRect(row.background, backgroundRadius, backgroundRadius);
        painter->fillPath(shape, background);
    }

    if (!row.favicon.isEmpty())
        paintFavicon(*painter, row.favicon, tab);

    const QFontMetrics titleMetrics(titleFont_);
    const QFontMetrics urlMetrics(urlFont_);
    const QRect titleRect(row.text.left(), row.text.top(), row.text.width(), titleMetrics.height());
    const QRect urlRect(row.text.left(), titleRect.bottom() + 1 + lineSpacing, row.text.width(),
                        urlMetrics.height());
    painter->setFont(titleFont_);
    painter->setPen(appearance_.primary);
    painter->drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter,
                      titleMetrics.elidedText(TabListModel::displayTitle(tab), Qt::ElideRight,
                                              titleRect.width()));
    painter->setFont(urlFont_);
    painter->setPen(appearance_.urlText);
    painter->drawText(urlRect, Qt::AlignLeft | Qt::AlignVCenter,
                      urlMetrics.elidedText(tab.url, Qt::ElideRight, urlRect.width()));

    if (isCloseButtonVisible(tab)) {
        QRectF symbol(0, 0, closeSymbolSize, closeSymbolSize);
        symbol.moveCenter(QRectF(row.close).center());
        paintSymbol(*painter, Symbol::xmarkCircleFill, symbol, appearance_.secondary);
    }
    if (!row.browserIcon.isEmpty())
        appIcon.paint(painter, row.browserIcon);
    painter->restore();
}

void TabRowDelegate::paintFavicon(QPainter& painter, const QRect& frame,
                                  const BrowserTab& tab) const {
    const QImage favicon = favicon_ ? favicon_(tab) : QImage();
    if (!favicon.isNull()) {
        // scaled to fit the frame, clipped to its rounded corners
        QSizeF fitted = favicon.size();
        fitted.scale(QSizeF(frame.size()), Qt::KeepAspectRatio);
        QRectF target(QPointF(), fitted);
        target.moveCenter(QRectF(frame).center());
        QPainterPath shape;
        shape.addRoundedRect(QRectF(frame), cornerRadius(), cornerRadius());
        painter.save();
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.setClipPath(shape);
        painter.drawImage(target, favicon);
        painter.restore();
        return;
    }
    painter.drawPixmap(frame.topLeft(), faviconPlaceholder(painter.device()->devicePixelRatioF()));
}

QPixmap TabRowDelegate::faviconPlaceholder(qreal ratio) const {
    // every row without an icon shows the same globe: drawn once, then copied
    const QString key = QStringLiteral("%1/%2/%3")
                            .arg(iconSize_)
                            .arg(appearance_.secondary.name(QColor::HexArgb))
                            .arg(ratio);
    if (placeholderKey_ == key)
        return placeholder_;
    QPixmap pixmap(QSize(iconSize_, iconSize_) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame(0, 0, iconSize_, iconSize_);
    QPainterPath shape;
    shape.addRoundedRect(frame, cornerRadius(), cornerRadius());
    painter.fillPath(shape, withOpacity(appearance_.secondary, 0.12));
    const qreal glyph = std::max(0.56 * iconSize_, 10.0);
    QRectF symbol(0, 0, glyph, glyph);
    symbol.moveCenter(frame.center());
    paintSymbol(painter, Symbol::globe, symbol, appearance_.secondary);
    painter.end();
    placeholderKey_ = key;
    placeholder_ = pixmap;
    return placeholder_;
}

bool TabRowDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                               const QStyleOptionViewItem& option, const QModelIndex& index) {
    if (event->type() != QEvent::ToolTip || !index.isValid() || index.row() >= model_.rowCount())
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    const BrowserTab& tab = model_.tab(index.row());
    if (closeButtonRect(option.rect, tab).contains(event->pos())) {
        QToolTip::showText(event->globalPos(), closeButtonToolTip(), view->viewport(),
                           closeButtonRect(option.rect, tab));
    } else {
        QToolTip::hideText();
    }
    return true;
}
