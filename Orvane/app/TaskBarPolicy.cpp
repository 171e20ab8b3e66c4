#include "Orvane/app/TaskBarPolicy.h"

#include "Orvane/platform/X11Desktop.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

namespace {
bool isOrdinaryWindow(const QWidget* widget) {
    const Qt::WindowType type = widget->windowType();
    return widget->isWindow() && (type == Qt::Window || type == Qt::Dialog);
}
} // namespace

TaskBarPolicy::TaskBarPolicy(QObject* parent)
    : QObject(parent) {
    qApp->installEventFilter(this);
}

void TaskBarPolicy::setActivationPolicy(bool regular) {
    regular_ = regular;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (isOrdinaryWindow(window) && window->isVisible())
            X11Desktop::setSkipTaskbar(window, !regular_);
    }
}

bool TaskBarPolicy::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        if (isOrdinaryWindow(widget) && !regular_)
            X11Desktop::setSkipTaskbar(widget, true);
    }
    return false;
}
