#pragma once

#include <QByteArray>
#include <QPointer>
#include <QRect>
#include <QTimer>
#include <QWidget>

#include <optional>

class UserDefaults;

// The frameless window that carries the tab list: always on top, no task-bar entry, clear
// background with its content rounded at 16 points. It closes itself when it loses focus and
// remembers its frame: saved on close and 5 s after the last move (one save per drag), restored
// on show. Hiding through orderOut() does not save.
class FloatingPanel final : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* frameKey = "FloatingPanelFrame";
    static constexpr int contentCornerRadius = 16;
    static constexpr double defaultMoveSaveDelay = 5.0; // seconds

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

    // Restores the saved frame (or centres), shows, raises and takes the keyboard focus.
    void makeKeyAndOrderFront();
    // Hides without saving.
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

private:
    void screensChanged();
    void applyContentCornerRadius();

    UserDefaults& defaults_;
    Options options_;
    QPointer<QWidget> content_;
    QTimer moveSaveTimer_;
    bool isManuallyMoved_ = false;
};
