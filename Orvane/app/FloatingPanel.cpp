#include "Orvane/app/FloatingPanel.h"

#include "Orvane/platform/UserDefaults.h"
#include "Orvane/platform/X11Desktop.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainterPath>
#include <QRegion>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

namespace {
QRegion roundedRegion(const QRect& rect, int radius) {
    QPainterPath path;
    path.addRoundedRect(QRectF(rect), radius, radius);
    return QRegion(path.toFillPolygon().toPolygon());
}
} // namespace

FloatingPanel::FloatingPanel(QSize contentSize, UserDefaults& defaults, Options options,
                             QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    , defaults_(defaults)
    , options_(options) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_QuitOnClose, false);
    setWindowTitle(QStringLiteral("Orvane"));
    setMinimumSize(minimumFrame);
    resize(contentSize);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    moveSaveTimer_.setSingleShot(true);
    moveSaveTimer_.setInterval(int(options_.moveSaveDelay * 1000));
    connect(&moveSaveTimer_, &QTimer::timeout, this, [this] {
        saveFrame();
        isManuallyMoved_ = false;
    });

    // displays added, removed or rearranged: a visible panel is shown again, centred
    const auto watch = [this](QScreen* screen) {
        connect(screen, &QScreen::geometryChanged, this, &FloatingPanel::screensChanged);
    };
    for (QScreen* screen : QGuiApplication::screens())
        watch(screen);
    connect(qGuiApp, &QGuiApplication::screenAdded, this, [this, watch](QScreen* screen) {
        watch(screen);
        screensChanged();
    });
    connect(qGuiApp, &QGuiApplication::screenRemoved, this, &FloatingPanel::screensChanged);
    connect(qGuiApp, &QGuiApplication::primaryScreenChanged, this, &FloatingPanel::screensChanged);
}

FloatingPanel::~FloatingPanel() = default;

void FloatingPanel::setContentView(QWidget* content) {
    if (content_)
        content_->deleteLater();
    content_ = content;
    if (content)
        layout()->addWidget(content);
    applyContentCornerRadius();
}

void FloatingPanel::makeKeyAndOrderFront() {
    std::optional<QRect> saved =
        options_.restoreWindowPosition ? decodeFrame(defaults_.dataValue(frameKey)) : std::nullopt;
    // a frame left on a screen that is gone would show the panel nowhere
    if (saved && !QGuiApplication::screenAt(saved->center()))
        saved.reset();
    if (saved)
        setGeometry(*saved);
    else
        center();
    show();
    raise();
    activateWindow();
}

void FloatingPanel::orderOut() {
    // a drag or resize by the user is kept even when the panel hides before its delayed save
    // (a move of the window manager's own placing waits for its timer as before)
    if (userMovedOrResized_ && moveSaveTimer_.isActive()) {
        moveSaveTimer_.stop();
        saveFrame();
        isManuallyMoved_ = false;
    }
    userMovedOrResized_ = false;
    systemMoveInProgress_ = false;
    hide();
}

void FloatingPanel::center() {
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    QRect frame = geometry();
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
}

QByteArray FloatingPanel::encodeFrame(const QRect& frame) {
    return QStringLiteral("%1,%2,%3,%4")
        .arg(frame.x())
        .arg(frame.y())
        .arg(frame.width())
        .arg(frame.height())
        .toLatin1();
}

std::optional<QRect> FloatingPanel::decodeFrame(const QByteArray& value) {
    const QList<QByteArray> parts = value.split(',');
    if (parts.size() != 4)
        return std::nullopt;
    int numbers[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        numbers[i] = parts[i].trimmed().toInt(&ok);
        if (!ok)
            return std::nullopt;
    }
    if (numbers[2] <= 0 || numbers[3] <= 0)
        return std::nullopt;
    return QRect(numbers[0], numbers[1], numbers[2], numbers[3]);
}

void FloatingPanel::saveFrame() {
    defaults_.setData(frameKey, encodeFrame(geometry()));
}

void FloatingPanel::closeEvent(QCloseEvent* event) {
    // closing only hides: the panel lives as long as the application
    event->accept();
    if (options_.restoreWindowPosition)
        saveFrame();
}

void FloatingPanel::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::ActivationChange)
        return;
    if (isActiveWindow()) {
        systemMoveInProgress_ = false; // the window manager has given the keyboard back
        return;
    }
    // a drag of the window manager holds the keyboard while it lasts: that is no lost focus
    if (options_.closeOnLostFocus && isVisible() && !systemMoveInProgress_)
        close();
}

void FloatingPanel::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    userChangedFrame();
}

void FloatingPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    applyContentCornerRadius();
    userChangedFrame();
}

void FloatingPanel::userChangedFrame() {
    if (!options_.restoreWindowPosition || !isVisible())
        return;
    isManuallyMoved_ = true;
    moveSaveTimer_.start(); // every move restarts the wait
}

void FloatingPanel::showEvent(QShowEvent* event) {
    // before the window is mapped: the window manager reads the desktop as it takes it over
    X11Desktop::setOnAllDesktops(this);
    if (QWindow* window = windowHandle();
        window && !window->property("orvanePanelFilter").toBool()) {
        window->setProperty("orvanePanelFilter", true);
        window->installEventFilter(this);
    }
    QWidget::showEvent(event);
}

Qt::Edges FloatingPanel::edgesAt(QPointF point) const {
    Qt::Edges edges;
    if (point.x() < resizeMargin)
        edges |= Qt::LeftEdge;
    if (point.x() >= width() - resizeMargin)
        edges |= Qt::RightEdge;
    if (point.y() < resizeMargin)
        edges |= Qt::TopEdge;
    if (point.y() >= height() - resizeMargin)
        edges |= Qt::BottomEdge;
    return edges;
}

bool FloatingPanel::isBackground(QPointF point) const {
    for (const QWidget* widget = childAt(point.toPoint()); widget && widget != this;
         widget = widget->parentWidget()) {
        // controls, the search field and the list keep their own presses
        if (qobject_cast<const QAbstractButton*>(widget) ||
            qobject_cast<const QLineEdit*>(widget) ||
            qobject_cast<const QAbstractScrollArea*>(widget))
            return false;
    }
    return true;
}

bool FloatingPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched != windowHandle())
        return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::MouseMove) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->buttons() == Qt::NoButton) {
            const Qt::Edges edges = edgesAt(mouse->position());
            if (!edges)
                windowHandle()->unsetCursor();
            else if (edges == (Qt::LeftEdge | Qt::TopEdge) ||
                     edges == (Qt::RightEdge | Qt::BottomEdge))
                windowHandle()->setCursor(Qt::SizeFDiagCursor);
            else if (edges == (Qt::RightEdge | Qt::TopEdge) ||
                     edges == (Qt::LeftEdge | Qt::BottomEdge))
                windowHandle()->setCursor(Qt::SizeBDiagCursor);
            else if (edges & (Qt::LeftEdge | Qt::RightEdge))
                windowHandle()->setCursor(Qt::SizeHorCursor);
            else
                windowHandle()->setCursor(Qt::SizeVerCursor);
        }
        return false;
    }
    if (event->type() != QEvent::MouseButtonPress)
        return false;
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton)
        return false;
    bool started = false;
    if (const Qt::Edges edges = edgesAt(mouse->position()))
        started = windowHandle()->startSystemResize(edges);
    else if (isBackground(mouse->position()))
        started = windowHandle()->startSystemMove();
    userMovedOrResized_ = userMovedOrResized_ || started;
    systemMoveInProgress_ = started;
    return started;
}

void FloatingPanel::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    // the pointer over the panel gives it the keyboard without a click
    if (!isActiveWindow())
        activateWindow();
}

void FloatingPanel::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    emit painted();
}

void FloatingPanel::screensChanged() {
    if (!isVisible())
        return;
    orderOut();
    makeKeyAndOrderFront();
    center();
}

void FloatingPanel::applyContentCornerRadius() {
    if (content_)
        content_->setMask(roundedRegion(content_->rect().isEmpty() ? rect() : content_->rect(),
                                        contentCornerRadius));
    X11Desktop::cutToShapeWithoutCompositing(this, roundedRegion(rect(), contentCornerRadius));
}
