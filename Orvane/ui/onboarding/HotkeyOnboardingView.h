#pragma once

#include "Orvane/ui/onboarding/ShortcutRecorder.h"

#include <QWidget>

#include <functional>

// Onboarding page 3: choose the global shortcut, then "Finish Setup".
class HotkeyOnboardingView final : public QWidget {
    Q_OBJECT
public:
    HotkeyOnboardingView(ShortcutRecorder::Backend hotkey, std::function<void()> continueAction,
                         QWidget* parent = nullptr);
};
