#include "Orvane/ui/onboarding/OnboardingView.h"

OnboardingView::OnboardingView(AccessibilityManager& accessibility,
                               std::function<void()> requestAccess, std::function<void()> complete,
                               QWidget* parent)
    : QWidget(parent)
    , accessibility_(accessibility)
    , requestAccess_(std::move(requestAccess))
    , complete_(std::move(complete)) {
    setWindowTitle(tr("Welcome to Orvane"));
    resize(700, 560);
}
