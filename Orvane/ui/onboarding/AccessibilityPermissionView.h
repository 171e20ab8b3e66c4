#pragma once

#include <QWidget>

#include <functional>

class AccessibilityManager;
class QLabel;
class QPushButton;

// The Accessibility page: onboarding page 1 and the content of the "Accessibility Required"
// window. On Linux, being "trusted" means an X11 session (the global shortcut and raising
// windows need it); the page says so and "Request Access" checks again.
class AccessibilityPermissionView : public QWidget {
    Q_OBJECT
public:
    AccessibilityPermissionView(AccessibilityManager& accessibility, std::function<void()> request,
                                std::function<void()> continueAction, QWidget* parent = nullptr);

    // "Quit" ends the application unless a test puts something else here.
    void setQuitAction(std::function<void()> quit) { quit_ = std::move(quit); }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void trustChanged(bool trusted);

    AccessibilityManager& accessibility_;
    std::function<void()> request_;
    std::function<void()> continue_;
    std::function<void()> quit_;
    QLabel* symbol_;
    QLabel* title_;
    QLabel* body_;
    QLabel* dot_;
    QLabel* status_;
    QPushButton* next_;
    QPushButton* requestAccess_;
    QPushButton* quitButton_;
};
