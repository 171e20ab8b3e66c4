#include "Orvane/ui/onboarding/AccessibilityPermissionView.h"

AccessibilityPermissionView::AccessibilityPermissionView(AccessibilityManager& accessibility,
                                                         std::function<void()> request,
                                                         std::function<void()> continueAction,
                                                         QWidget* parent)
    : QWidget(parent)
    , accessibility_(accessibility)
    , request_(std::move(request))
    , continue_(std::move(continueAction)) {
    setWindowTitle(tr("Accessibility Required"));
}
