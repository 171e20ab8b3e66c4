#pragma once

#include <QWidget>

#include <functional>

class AccessibilityManager;

// The first-launch window's content: welcome, Accessibility, browser access and hotkey pages.
class OnboardingView : public QWidget {
    Q_OBJECT
public:
    OnboardingView(AccessibilityManager& accessibility, std::function<void()> requestAccess,
                   std::function<void()> complete, QWidget* parent = nullptr);

    int currentTab() const { return currentTab_; }

private:
    AccessibilityManager& accessibility_;
    std::function<void()> requestAccess_;
    std::function<void()> complete_;
    int currentTab_ = 0;
};
