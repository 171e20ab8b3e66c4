#pragma once

#include <QWidget>

#include <functional>

class AccessibilityManager;

// The Accessibility page: onboarding page 1 and the "Accessibility Required" window.
class AccessibilityPermissionView : public QWidget {
    Q_OBJECT
public:
    AccessibilityPermissionView(AccessibilityManager& accessibility, std::function<void()> request,
                                std::function<void()> continueAction, QWidget* parent = nullptr);

private:
    AccessibilityManager& accessibility_;
    std::function<void()> request_;
    std::function<void()> continue_;
};
