#include "Orvane/permissions/AccessibilityManager.h"

#include "Orvane/permissions/AccessibilityTrust.h"

#include <QGuiApplication>
#include <QTimer>

AccessibilityManager::AccessibilityManager(std::shared_ptr<AccessibilityTrust> trust,
                                           std::chrono::milliseconds pollInterval, QObject* parent)
    : QObject(parent)
    , trust_(std::move(trust))
    , pollInterval_(pollInterval)
    , isTrusted_(trust_->isProcessTrusted()) {
    if (!isTrusted_)
        startPolling();
    // a GUI-less process (a test, a command-line verb) never becomes active
    if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(application, &QGuiApplication::applicationStateChanged, this,
                [this](Qt::ApplicationState state) {
                    if (state == Qt::ApplicationActive)
                        checkTrust(false);
                });
    }
}

AccessibilityManager::~AccessibilityManager() = default;

AccessibilityManager& AccessibilityManager::shared() {
    static auto* manager = new AccessibilityManager(AccessibilityTrust::system());
    return *manager;
}

void AccessibilityManager::startPolling() {
    if (timer_)
        return;
    timer_ = new QTimer(this);
    connect(timer_, &QTimer::timeout, this, [this] { checkTrust(false); });
    timer_->start(pollInterval_);
}

void AccessibilityManager::checkTrust(bool prompt) {
    if (prompt && !trust_->isProcessTrusted()) {
        trust_->promptForTrust();
        startPolling();
    }
    const bool trusted = trust_->isProcessTrusted();
    if (trusted != isTrusted_) {
        isTrusted_ = trusted;
        emit isTrustedChanged(trusted);
    }
    if (isTrusted_ && timer_) {
        timer_->stop();
        timer_->deleteLater();
        timer_ = nullptr;
    }
}
