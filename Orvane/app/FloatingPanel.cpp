#include "Orvane/app/FloatingPanel.h"

#include "Orvane/platform/UserDefaults.h"
#include "Orvane/platform/X11Desktop.h"

#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QPainterPath>
#include <QRegion>
#include <QScreen>
#include <QVBoxLayout>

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
    const std::optional<QRect> saved =
        options_.restoreWindowPosition ? decodeFrame(defaults_.dataValue(frameKey)) : std::nullopt;
    if (saved)
        setGeometry(*saved);
    else
        center();
    show();
    raise();
    activateWindow();
}

void FloatingPanel::orderOut() {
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
    if (event->type() == QEvent::ActivationChange && options_.closeOnLostFocus && isVisible() &&
        !isActiveWindow())
        close();
}

void FloatingPanel::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    if (!options_.restoreWindowPosition || !isVisible())
        return;
    isManuallyMoved_ = true;
    moveSaveTimer_.start(); // every move restarts the wait
}

void FloatingPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    applyContentCornerRadius();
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
