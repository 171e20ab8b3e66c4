#include "Orvane/ui/onboarding/OnboardingView.h"

#include "Orvane/permissions/AccessibilityManager.h"
#include "Orvane/permissions/AutomationManager.h"
#include "Orvane/platform/Workspace.h"
#include "Orvane/ui/onboarding/AccessibilityPermissionView.h"
#include "Orvane/ui/onboarding/BrowserPermissionsView.h"
#include "Orvane/ui/onboarding/HotkeyOnboardingView.h"
#include "Orvane/ui/onboarding/HotkeyRecorderBackend.h"
#include "Orvane/ui/onboarding/WelcomeView.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>

#include <algorithm>

OnboardingView::Collaborators
OnboardingView::Collaborators::shared(AccessibilityManager& accessibility) {
    return Collaborators{accessibility, AutomationManager::shared(), Workspace::shared(),
                         HotkeyRecorderBackend::shared(), *QGuiApplication::clipboard()};
}

OnboardingView::OnboardingView(AccessibilityManager& accessibility,
                               std::function<void()> requestAccess, std::function<void()> complete,
                               QWidget* parent)
    : OnboardingView(Collaborators::shared(accessibility), std::move(requestAccess),
                     std::move(complete), parent) {}

OnboardingView::OnboardingView(Collaborators collaborators, std::function<void()> requestAccess,
                               std::function<void()> complete, QWidget* parent)
    : QWidget(parent)
    , slide_(new QParallelAnimationGroup(this)) {
    setObjectName(QStringLiteral("onboarding"));
    setWindowTitle(tr("Welcome to Orvane"));
    resize(700, 560);

    pages_ << new WelcomeView([this] { setCurrentTab(accessibility); }, this);
    pages_ << new AccessibilityPermissionView(
        collaborators.accessibility, std::move(requestAccess),
        [this] {
            didAutoAdvance_ = true;
            setCurrentTab(browsers);
        },
        this);
    pages_ << new BrowserPermissionsView(
        collaborators.automation, collaborators.workspace, collaborators.clipboard,
        BrowserPermissionsView::onboardingUse, [this] { setCurrentTab(hotkey); }, this);
    pages_ << new HotkeyOnboardingView(collaborators.hotkey, std::move(complete), this);
    for (int index = 1; index < pages_.size(); ++index)
        pages_[index]->hide();

    connect(&collaborators.accessibility, &AccessibilityManager::isTrustedChanged, this,
            &OnboardingView::trustChanged);
    // a slide cut short by the next one never finishes; the one that does tidies up for both
    connect(slide_, &QParallelAnimationGroup::finished, this, [this] {
        showOnly({pages_[currentTab_]});
        layOutPages();
    });
}

OnboardingView::~OnboardingView() = default;

void OnboardingView::trustChanged(bool trusted) {
    if (!trusted || currentTab_ != accessibility || didAutoAdvance_)
        return;
    didAutoAdvance_ = true;
    setCurrentTab(browsers);
}

void OnboardingView::setCurrentTab(int index) {
    if (index == currentTab_ || index < 0 || index >= pages_.size())
        return;
    QWidget* leaving = pages_[currentTab_];
    QWidget* coming = pages_[index];
    currentTab_ = index;
    slide_->stop();
    slide_->clear();
    layOutPages();
    // a page still sliding out when this slide began must not show behind it
    showOnly({leaving, coming});
    if (!isVisible()) {
        showOnly({coming});
        coming->show();
        return;
    }
    // the new page slides in from the trailing edge, the old one out to the leading edge
    const int width = this->width();
    coming->move(width, 0);
    coming->show();
    coming->raise();
    auto* in = new QPropertyAnimation(coming, "pos", slide_);
    in->setStartValue(QPoint(width, 0));
    in->setEndValue(QPoint(0, 0));
    auto* out = new QPropertyAnimation(leaving, "pos", slide_);
    out->setStartValue(QPoint(0, 0));
    out->setEndValue(QPoint(-width, 0));
    for (QPropertyAnimation* animation : {in, out}) {
        animation->setDuration(250);
        animation->setEasingCurve(QEasingCurve::InOutCubic);
    }
    slide_->start();
}

void OnboardingView::showOnly(std::initializer_list<QWidget*> shown) {
    for (QWidget* page : pages_) {
        if (std::find(shown.begin(), shown.end(), page) == shown.end())
            page->hide();
    }
}

void OnboardingView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layOutPages();
}

void OnboardingView::layOutPages() {
    for (QWidget* page : pages_)
        page->setGeometry(rect());
}
