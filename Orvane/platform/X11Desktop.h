#pragma once

class QRegion;
class QWidget;

// The little the shell asks of the X11 desktop directly. Without X11 every answer is the
// harmless one.
namespace X11Desktop {
// Whether a compositing manager draws translucent windows (else clear pixels show black).
bool hasCompositingManager();
// Without a compositing manager the clear pixels of a translucent window would show black: the
// window is cut to `shape` instead. With one, any such cut is taken off again.
void cutToShapeWithoutCompositing(QWidget* window, const QRegion& shape);
// Keeps a top-level window out of (or puts it back into) the task bar and pagers.
void setSkipTaskbar(QWidget* window, bool skip);
} // namespace X11Desktop
