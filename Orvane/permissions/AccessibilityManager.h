#pragma once

#include <QObject>

#include <chrono>
#include <memory>

class AccessibilityTrust;
class QTimer;

// Publishes whether Orvane may grab its hotkey and raise windows, and polls until it may.
// Polling stops for good once trusted; a later loss is noticed when the application becomes
// active again. Main thread only.
class AccessibilityManager final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isTrusted READ isTrusted NOTIFY isTrustedChanged)
public:
    static constexpr std::chrono::milliseconds defaultPollInterval{1000};

    explicit AccessibilityManager(std::shared_ptr<AccessibilityTrust> trust,
                                  std::chrono::milliseconds pollInterval = defaultPollInterval,
                                  QObject* parent = nullptr);
    ~AccessibilityManager() override;

    static AccessibilityManager& shared();

    bool isTrusted() const { return isTrusted_; }
    bool isPolling() const { return timer_ != nullptr; }

    // Re-reads trust; with `prompt` and not yet trusted, also shows the system's prompt and
    // starts polling.
    void checkTrust(bool prompt);
    // Starts the trust poll unless it runs.
    void startPolling();

signals:
    void isTrustedChanged(bool trusted);

private:
    std::shared_ptr<AccessibilityTrust> trust_;
    std::chrono::milliseconds pollInterval_;
    bool isTrusted_ = false;
    QTimer* timer_ = nullptr;
};
