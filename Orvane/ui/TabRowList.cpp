#include "Orvane/ui/TabRowList.h"

#include "Orvane/ui/TabListModel.h"
#include "Orvane/ui/TabRowAccessibility.h"
#include "Orvane/ui/TabRowDelegate.h"

#include <QApplication>
#include <QEasingCurve>
#include <QMouseEvent>
#include <QScrollBar>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace {
// the ease-in-out timing curve of the platform's animations
QEasingCurve easeInOut() {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.42, 0.0), QPointF(0.58, 1.0), QPointF(1.0, 1.0));
    return curve;
}
} // namespace

TabRowList::TabRowList(TabListModel& model, TabRowDelegate& delegate,
                       PointerLocation pointerLocation, QWidget* parent)
    : QListView(parent)
    , model_(model)
    , delegate_(delegate)
    , pointerLocation_(std::move(pointerLocation))
    , scroll_(new QVariantAnimation(this)) {
    TabRowAccessibility::install();
    setModel(&model_);
    setItemDelegate(&delegate_);
    setUniformItemSizes(true); // one row height: layout stays constant-time for long lists
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFocusPolicy(Qt::NoFocus); // typing always goes to the search field
    setMouseTracking(true);
    setAutoScroll(false);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    verticalScrollBar()->setSingleStep(24);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    setAttribute(Qt::WA_TranslucentBackground);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);

    scroll_->setEasingCurve(easeInOut());
    connect(scroll_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { verticalScrollBar()->setValue(value.toInt()); });
    connect(&model_, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
        // told while the row still holds its old tab
        if (hoveredRow_ >= 0)
            emit rowLeft(std::exchange(hoveredRow_, -1));
    });
    // a new list under a resting pointer is entered only when the pointer moves
    connect(&model_, &QAbstractItemModel::modelReset, this, [this] {
        hoveredRow_ = -1;
        pressedRow_ = -1;
        shownFirst_ = shownLast_ = -1; // every row of a new list comes on screen anew
        queueOnScreenCheck();
    });
}

void TabRowList::bringIntoView(int row, int padding, double durationSeconds) {
    const QModelIndex index = model_.index(row, 0);
    if (!index.isValid())
        return;
    const int height = viewport()->height();
    const QRect frame = visualRect(index);
    if (height <= 0 || !frame.isValid()) {
        scrollTo(index, QAbstractItemView::EnsureVisible);
        return;
    }
    const int current = verticalScrollBar()->value();
    if (frame.top() < padding)
        animateScrollTo(current + frame.top(), durationSeconds);
    else if (frame.bottom() + 1 > height - padding)
        animateScrollTo(current + frame.bottom() + 1 - height, durationSeconds);
}

void TabRowList::animateScrollTo(int value, double durationSeconds) {
    QScrollBar* bar = verticalScrollBar();
    const int target = std::clamp(value, bar->minimum(), bar->maximum());
    scroll_->stop();
    if (durationSeconds <= 0 || target == bar->value()) {
        bar->setValue(target);
        return;
    }
    scroll_->setStartValue(bar->value());
    scroll_->setEndValue(target);
    scroll_->setDuration(int(std::lround(durationSeconds * 1000)));
    scroll_->start();
}

void TabRowList::trackPointer(QPoint viewportPosition, QPoint screenLocation) {
    const int row = indexAt(viewportPosition).row();
    if (row == hoveredRow_)
        return;
    const int left = std::exchange(hoveredRow_, row);
    if (left >= 0)
        emit rowLeft(left);
    if (row >= 0)
        emit rowEntered(row, screenLocation);
}

void TabRowList::recheckPointer() {
    if (!isVisible())
        return;
    const QPoint screenLocation = pointerLocation_();
    if (QApplication::widgetAt(screenLocation) == viewport()) {
        trackPointer(viewport()->mapFromGlobal(screenLocation), screenLocation);
    } else if (hoveredRow_ >= 0) {
        emit rowLeft(std::exchange(hoveredRow_, -1));
    }
}

bool TabRowList::isOnCloseButton(int row, QPoint viewportPosition) const {
    const QModelIndex index = model_.index(row, 0);
    return index.isValid() &&
           delegate_.closeButtonRect(visualRect(index), model_.tab(row)).contains(viewportPosition);
}

void TabRowList::mouseMoveEvent(QMouseEvent* event) {
    trackPointer(event->position().toPoint(), event->globalPosition().toPoint());
}

void TabRowList::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint position = event->position().toPoint();
    pressedRow_ = indexAt(position).row();
    pressedOnClose_ = pressedRow_ >= 0 && isOnCloseButton(pressedRow_, position);
}

void TabRowList::mouseDoubleClickEvent(QMouseEvent* event) {
    mousePressEvent(event);
}

void TabRowList::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint position = event->position().toPoint();
    const int row = std::exchange(pressedRow_, -1);
    // a press that slid off its row (or off the close button) is no click
    if (row < 0 || indexAt(position).row() != row)
        return;
    const bool onClose = isOnCloseButton(row, position);
    if (pressedOnClose_ && onClose)
        emit closeButtonClicked(row);
    else if (!pressedOnClose_ && !onClose)
        emit rowClicked(row);
}

bool TabRowList::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::Leave && hoveredRow_ >= 0)
        emit rowLeft(std::exchange(hoveredRow_, -1));
    return QListView::viewportEvent(event);
}

void TabRowList::scrollContentsBy(int dx, int dy) {
    QListView::scrollContentsBy(dx, dy);
    recheckPointer();
    queueOnScreenCheck();
}

void TabRowList::resizeEvent(QResizeEvent* event) {
    QListView::resizeEvent(event);
    queueOnScreenCheck();
}

void TabRowList::showEvent(QShowEvent* event) {
    QListView::showEvent(event);
    queueOnScreenCheck();
}

void TabRowList::queueOnScreenCheck() {
    if (std::exchange(onScreenCheckQueued_, true))
        return;
    QMetaObject::invokeMethod(this, &TabRowList::reportRowsOnScreen, Qt::QueuedConnection);
}

void TabRowList::reportRowsOnScreen() {
    onScreenCheckQueued_ = false;
    const int count = model_.rowCount();
    if (!isVisible() || count == 0 || viewport()->height() <= 0)
        return;
    const int x = viewport()->width() / 2;
    const QModelIndex top = indexAt(QPoint(x, 0));
    const QModelIndex bottom = indexAt(QPoint(x, viewport()->height() - 1));
    const int first = top.isValid() ? top.row() : 0;
    const int last = bottom.isValid() ? bottom.row() : count - 1;
    // only the rows that were not on screen before
    const int oldFirst = std::exchange(shownFirst_, first);
    const int oldLast = std::exchange(shownLast_, last);
    if (oldFirst < 0 || last < oldFirst || first > oldLast) {
        emit rowsCameOnScreen(first, last);
        return;
    }
    if (first < oldFirst)
        emit rowsCameOnScreen(first, oldFirst - 1);
    if (last > oldLast)
        emit rowsCameOnScreen(oldLast + 1, last);
}
