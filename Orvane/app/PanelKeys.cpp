#include "Orvane/app/PanelKeys.h"

namespace {
constexpr Qt::KeyboardModifiers countedModifiers =
    Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;

bool closesTab(Qt::KeyboardModifiers modifiers, std::optional<QKeyCombination> hotkey) {
    if (modifiers == Qt::ControlModifier)
        return true;
    const Qt::KeyboardModifiers hotkeyModifiers =
        hotkey ? hotkey->keyboardModifiers() & countedModifiers : Qt::NoModifier;
    // a hotkey of Shift alone (Shift+F2) would make Shift+W, a capital letter, close tabs
    return (hotkeyModifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) &&
           modifiers == hotkeyModifiers;
}
} // namespace

PanelKeyAction panelKeyAction(const PanelKeyPress& press, std::optional<QKeyCombination> hotkey) {
    if (!press.inPanel)
        return PanelKeyAction::passOn;
    const Qt::KeyboardModifiers modifiers = press.modifiers & countedModifiers;
    switch (press.key) {
    case Qt::Key_Q:
        return modifiers == Qt::ControlModifier && !press.isAutoRepeat ? PanelKeyAction::quit
                                                                       : PanelKeyAction::passOn;
    case Qt::Key_W:
        return closesTab(modifiers, hotkey) && !press.isAutoRepeat
                   ? PanelKeyAction::closeSelectedTab
                   : PanelKeyAction::passOn;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return PanelKeyAction::activateSelection;
    case Qt::Key_Tab:
    case Qt::Key_Down:
        return PanelKeyAction::selectNext;
    case Qt::Key_Backtab:
    case Qt::Key_Up:
        return PanelKeyAction::selectPrevious;
    case Qt::Key_Escape:
        return PanelKeyAction::hidePanel;
    default:
        return PanelKeyAction::passOn;
    }
}
