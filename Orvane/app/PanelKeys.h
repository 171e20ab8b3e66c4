#pragma once

#include <QKeyCombination>

#include <optional>

// One key press as the panel's key handling sees it.
struct PanelKeyPress {
    int key = 0; // Qt::Key
    Qt::KeyboardModifiers modifiers;
    bool isAutoRepeat = false;
    bool inPanel = false; // the panel itself has the keyboard (no menu or dialog in front)
};

// What a key does while the panel is visible.
enum class PanelKeyAction {
    passOn,            // not ours: typing goes to the search field, menus keep their keys
    hidePanel,         // Escape
    activateSelection, // Return, keypad Enter: hide, then switch to the selected tab
    selectNext,        // Down, Tab
    selectPrevious,    // Up, Shift+Tab
    closeSelectedTab,  // Ctrl+W, or the hotkey's modifiers plus W
    quit,              // Ctrl+Q, as the tray menu advertises
};

// The panel's key table, a pure function so it is tested without a display. Ctrl stands in for
// macOS's Command; the lock keys and the keypad flag never count as modifiers. `hotkey` is the
// global shortcut: holding its modifiers, W closes the selected tab (switcher behaviour).
// Keys that do not reach the panel itself (a menu or dialog is in front) are always passed on.
PanelKeyAction panelKeyAction(const PanelKeyPress& press, std::optional<QKeyCombination> hotkey);
