#pragma once

#include <QIcon>
#include <QString>

#include <memory>
#include <optional>

// What the upper layers need of the desktop: where an application is installed, its icon, and
// whether it is running.
class Workspace {
public:
    virtual ~Workspace() = default;

    // The location of the installed application with this bundle identifier, or none.
    virtual std::optional<QString> urlForApplication(const QString& bundleId) const = 0;
    // The icon of the application at `location` (as answered above), or none.
    virtual std::optional<QIcon> icon(const QString& location) const = 0;
    // Whether an application with this bundle identifier is running now.
    virtual bool isApplicationRunning(const QString& bundleId) const = 0;
    // Whether the application has a build for this system at all (Safari, Orion and Arc have
    // none for Linux): one without can never run, installed or not.
    virtual bool isAvailable(const QString& bundleId) const {
        Q_UNUSED(bundleId);
        return true;
    }

    // The process-wide workspace (the Linux one unless replaced at start-up).
    static Workspace& shared();
    static void setShared(std::shared_ptr<Workspace> workspace);
};
