#include "Orvane/ui/PagePreviewPopup.h"

#include "Orvane/favicons/WebView.h"
#include "Orvane/platform/X11Desktop.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

#include <algorithm>

PagePreviewPopup::PagePreviewPopup(PagePreview::EngineSource engine,
                                   std::chrono::milliseconds loadTimeLimit, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                          Qt::WindowDoesNotAcceptFocus | Qt::WindowTransparentForInput)
    , engine_(std::move(engine))
    , loadTimeLimit_(loadTimeLimit) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    resize(popupSize());
}

QSize PagePreviewPopup::popupSize() const {
    const QSize inner = PagePreview::frameSize.grownBy(QMargins(
        PagePreview::padding, PagePreview::padding, PagePreview::padding, PagePreview::padding));
    return {inner.width() + arrowDepth, inner.height()};
}

void PagePreviewPopup::present(const BrowserTab& tab, const QRect& row,
                               const PanelAppearance& appearance) {
    if (tabID_ != tab.id) {
        // a popover per row: another row's preview starts from a fresh page
        discardContent();
    }
    tabID_ = tab.id;
    appearance_ = appearance;
    if (!content_)
        content_ = new PagePreview(engine_, loadTimeLimit_, appearance, this);
    else
        content_->setAppearance(appearance); // the mode may change while the popup shows
    content_->setTab(tab);

    QScreen* screen = QGuiApplication::screenAt(row.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect frame = placement(popupSize(), row, screen->availableGeometry(), &arrowOnLeft_);
    arrowCentreY_ = std::clamp(row.center().y() - frame.top(), int(cornerRadius) + arrowDepth,
                               frame.height() - int(cornerRadius) - arrowDepth);
    content_->move(arrowOnLeft_ ? arrowDepth : 0, 0);
    setGeometry(frame);
    X11Desktop::cutToShapeWithoutCompositing(this, QRegion(outline().toFillPolygon().toPolygon()));
    content_->show();
    update();
    if (!isVisible())
        show();
}

void PagePreviewPopup::dismiss() {
    dismissing_ = true;
    hide();
    dismissing_ = false;
    discardContent();
}

void PagePreviewPopup::discardContent() {
    // deferred: never delete a view while a call of its own may still be running
    if (PagePreview* content = std::exchange(content_, nullptr)) {
        content->hide();
        content->deleteLater();
    }
    tabID_.reset();
}

QRect PagePreviewPopup::placement(QSize size, const QRect& row, const QRect& screen,
                                  bool* arrowOnLeft) {
    const bool roomRight = row.right() + 1 + size.width() <= screen.right() + 1;
    const bool roomLeft = row.left() - size.width() >= screen.left();
    const bool onRight = roomRight || !roomLeft;
    *arrowOnLeft = onRight;
    const int x = onRight ? row.right() + 1 : row.left() - size.width();
    const int centred = row.center().y() - size.height() / 2;
    const int y = std::clamp(centred, screen.top(),
                             std::max(screen.top(), screen.bottom() + 1 - size.height()));
    return {QPoint(std::clamp(x, screen.left(),
                              std::max(screen.left(), screen.right() + 1 - size.width())),
                   y),
            size};
}

QPainterPath PagePreviewPopup::outline() const {
    const QRectF body = QRectF(rect()).adjusted(arrowOnLeft_ ? arrowDepth : 0, 0,
                                                arrowOnLeft_ ? 0 : -arrowDepth, 0);
    QPainterPath shape;
    shape.addRoundedRect(body.adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius, cornerRadius);
    const qreal edge = arrowOnLeft_ ? body.left() + 0.5 : body.right() - 0.5;
    const qreal tip = arrowOnLeft_ ? 0.5 : width() - 0.5;
    QPainterPath arrow;
    arrow.moveTo(edge, arrowCentreY_ - arrowDepth);
    arrow.lineTo(tip, arrowCentreY_);
    arrow.lineTo(edge, arrowCentreY_ + arrowDepth);
    arrow.closeSubpath();
    return shape.united(arrow);
}

void PagePreviewPopup::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = outline();

    if (const WebView* page = content_ ? content_->webView() : nullptr) {
        // the engine's picture is laid over the window's own: painting there would hide it
        painter.setClipRegion(QRegion(rect()) -
                              QRect(page->mapTo(this, QPoint(0, 0)), page->size()));
    }
    painter.fillPath(shape, PagePreview::fill(appearance_));
    painter.setPen(QPen(withOpacity(appearance_.primary, 0.15), 1));
    painter.drawPath(shape);
}

void PagePreviewPopup::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (!dismissing_ && tabID_) {
        discardContent();
        emit dismissedBySystem();
    }
}
