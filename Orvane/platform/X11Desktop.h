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
// Keeps a top-level window out of (or puts it back into) the task bar and pagers. EWMH: a window
// the window manager does not manage yet (not mapped) carries the state in its _NET_WM_STATE
// property into its first mapping; a managed one asks the manager by a client message.
void setSkipTaskbar(QWidget* window, bool skip);
// Shows a top-level window on every virtual desktop (_NET_WM_DESKTOP 0xFFFFFFFF), so it stays
// in view when the user switches desktops; the same two ways as above.
void setOnAllDesktops(QWidget* window);
} // namespace X11Desktop
