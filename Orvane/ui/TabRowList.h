#pragma once

#include <QListView>
#include <QPoint>

#include <functional>

class QVariantAnimation;
class TabListModel;
class TabRowDelegate;

// The list of tab rows. It turns pointer movement into row enter/leave reports (also when rows
// slide under a resting pointer), clicks into row or close-button presses, and scrolls a row into
// view keeping a margin from the edges, animated.
class TabRowList final : public QListView {
    Q_OBJECT
public:
    using PointerLocation = std::function<QPoint()>; // screen coordinates

    TabRowList(TabListModel& model, TabRowDelegate& delegate, PointerLocation pointerLocation,
               QWidget* parent = nullptr);

    // Brings the row into view: nothing when it already sits `padding` points inside the
    // viewport, else the least scroll that puts it at the top or the bottom edge.
    void bringIntoView(int row, int padding, double durationSeconds);
    int hoveredRow() const { return hoveredRow_; }

signals:
    void rowEntered(int row, QPoint screenLocation);
    void rowLeft(int row);
    void rowClicked(int row);
    void closeButtonClicked(int row);
    // Rows that were off screen and now show, after a scroll, a new list or a resize.
    void rowsCameOnScreen(int first, int last);

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void trackPointer(QPoint viewportPosition, QPoint screenLocation);
    void recheckPointer();
    bool isOnCloseButton(int row, QPoint viewportPosition) const;
    void animateScrollTo(int value, double durationSeconds);
    // Looks for rows that came on screen on the next turn, once however many changes ask.
    void queueOnScreenCheck();
    void reportRowsOnScreen();

    TabListModel& model_;
    TabRowDelegate& delegate_;
    PointerLocation pointerLocation_;
    int hoveredRow_ = -1;
    int pressedRow_ = -1;
    bool pressedOnClose_ = false;
    bool onScreenCheckQueued_ = false;
    int shownFirst_ = -1; // the rows on screen at the last check
    int shownLast_ = -1;
    QVariantAnimation* scroll_ = nullptr;
};
