#pragma once

#include "Orvane/ui/onboarding/ShortcutRecorder.h"

#include <QList>
#include <QWidget>

#include <functional>
#include <initializer_list>

class AccessibilityManager;
class AutomationManager;
class BrowserPermissionsView;
class QClipboard;
class QParallelAnimationGroup;
class Workspace;

// The first-launch window's content, four pages: welcome, Accessibility, browser access and the
// hotkey. Granting Accessibility while its page shows moves on to the browsers once; later
// changes of trust never move the pages again.
class OnboardingView : public QWidget {
    Q_OBJECT
public:
    enum Page { welcome = 0, accessibility = 1, browsers = 2, hotkey = 3 };

    struct Collaborators {
        AccessibilityManager& accessibility;
        AutomationManager& automation;
        const Workspace& workspace;
        ShortcutRecorder::Backend hotkey;
        QClipboard& clipboard;

        // The shared instances, with `accessibility`.
        static Collaborators shared(AccessibilityManager& accessibility);
    };

    OnboardingView(AccessibilityManager& accessibility, std::function<void()> requestAccess,
                   std::function<void()> complete, QWidget* parent = nullptr);
    OnboardingView(Collaborators collaborators, std::function<void()> requestAccess,
                   std::function<void()> complete, QWidget* parent = nullptr);
    ~OnboardingView() override;

    int currentTab() const { return currentTab_; }
    bool didAutoAdvanceFromAccessibility() const { return didAutoAdvance_; }
    QWidget* page(int index) const { return pages_.value(index); }
    // Shows page `index`, sliding it in from the trailing edge.
    void setCurrentTab(int index);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void trustChanged(bool trusted);
    void layOutPages();
    // Hides every page but these.
    void showOnly(std::initializer_list<QWidget*> shown);

    QList<QWidget*> pages_;
    int currentTab_ = 0;
    bool didAutoAdvance_ = false;
    QParallelAnimationGroup* slide_ = nullptr;
};
