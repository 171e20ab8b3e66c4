#pragma once

#include <QByteArray>
#include <QPointer>
#include <QRect>
#include <QTimer>
#include <QWidget>

#include <optional>

class UserDefaults;

// The frameless window that carries the tab list: always on top, no task-bar entry, on every
// virtual desktop (it stays in view when the user switches desktops), clear background with its
// content rounded at 16 points. Dragging its background moves it and its edges resize it, through
// the window manager (startSystemMove/Resize). It closes itself when it loses focus and
// remembers its frame: saved on close and 5 s after the last move or resize (one save per drag),
// restored on show. Hiding through orderOut() saves only a move or resize not saved yet.
class FloatingPanel final : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* frameKey = "FloatingPanelFrame";
    static constexpr int contentCornerRadius = 16;
    static constexpr double defaultMoveSaveDelay = 5.0; // seconds
    static constexpr int resizeMargin = 6;              // points of edge that resize
    static constexpr QSize minimumFrame{420, 300};

    struct Options {
        bool closeOnLostFocus = true;
        bool restoreWindowPosition = true;
        double moveSaveDelay = defaultMoveSaveDelay;
    };

    FloatingPanel(QSize contentSize, UserDefaults& defaults, Options options,
                  QWidget* parent = nullptr);
    ~FloatingPanel() override;

    void setContentView(QWidget* content);
    QWidget* contentView() const { return content_; }

    // Restores the saved frame (or centres when there is none, or it is off every screen),
    // shows, raises and takes the keyboard focus.
    void makeKeyAndOrderFront();
    // Hides; only a move or resize whose delayed save is pending is saved.
    void orderOut();
    // Centres on the screen the pointer is on.
    void center();
    bool isKeyWindow() const { return isVisible() && isActiveWindow(); }

    // The frame stored under "FloatingPanelFrame": four numbers "x,y,width,height".
    static QByteArray encodeFrame(const QRect& frame);
    // None when the value is absent or unreadable.
    static std::optional<QRect> decodeFrame(const QByteArray& value);
    void saveFrame();

signals:
    // After every paint (benchmarks measure show-to-paint).
    void painted();

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void screensChanged();
    void userChangedFrame();
    // The edges a press at `point` (window coordinates) resizes; none away from the border.
    Qt::Edges edgesAt(QPointF point) const;
    // Whether a press at `point` lands on the background (not on a control, field or list).
    bool isBackground(QPointF point) const;
    void applyContentCornerRadius();

    UserDefaults& defaults_;
    Options options_;
    QPointer<QWidget> content_;
    QTimer moveSaveTimer_;
    bool isManuallyMoved_ = false;
    bool userMovedOrResized_ = false;   // a drag of the background or an edge began since shown
    bool systemMoveInProgress_ = false; // until the window manager gives the keyboard back
};
