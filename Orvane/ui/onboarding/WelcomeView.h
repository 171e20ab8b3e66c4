#pragma once

#include <QWidget>

#include <functional>

// Onboarding page 0: the application's icon, a greeting and "Get Started".
class WelcomeView final : public QWidget {
    Q_OBJECT
public:
    explicit WelcomeView(std::function<void()> continueAction, QWidget* parent = nullptr);
};
