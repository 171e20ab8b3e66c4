#pragma once

#include <QObject>

// What the shell needs of the Accessibility trust watcher: the current answer, its changes, and
// a check that may ask the user. The application's one is `AccessibilityTrust::shared()`.
class AccessibilityTrust : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~AccessibilityTrust() override = default;

    static AccessibilityTrust& shared();

    virtual bool isTrusted() const = 0;
    // Re-reads trust; with `prompt`, asks the user when it is missing.
    virtual void checkTrust(bool prompt) = 0;

signals:
    // Only real changes.
    void isTrustedChanged(bool trusted);
};
