#pragma once

#include "Orvane/platform/apps/InMemoryBrowser.h"
#include "Orvane/platform/apps/ScriptableApplication.h"

#include <QJsonObject>

#include <memory>
#include <mutex>

// The applications scripts can reach, by the name of `tell application "<name>"` (exact).
// It always holds System Events, which sees the others as processes.
//
// Fixture format (files and tests share it; see InMemoryBrowser.h for one application):
//   {"applications": [
//     {"name": "Google Chrome", "dictionary": "chromium", "running": true,
//      "windows": [{"id": 101, "visible": true, "miniaturized": false, "activeTabIndex": 1,
//                   "tabs": [{"id": 7, "title": "Inbox", "url": "https://mail.example.com/"}]}]},
//     {"name": "Safari", "dictionary": "webkit", "running": true,
//      "windows": [{"id": 201, "visible": true, "miniaturized": false, "currentTabIndex": 1,
//                   "tabs": [{"name": "Docs", "url": "https://docs.example.org/a"}]}]},
//     {"name": "Arc", "dictionary": "arc", "running": true,
//      "windows": [{"id": "W1", "name": "Arc", "activeSpaceIndex": 1,
//                   "spaces": [{"id": "S1", "title": "Work",
//                               "tabs": [{"id": "T1", "title": "Board",
//                                         "url": "https://board.example/",
//                                         "location": "unpinned"}]}]}]}]}
// Windows are listed front to back. Optional: "readError": true on a window (every read of it
// fails), "delaySeconds" on an application (it waits that long before each request).
// Thread use: lookups lock the registry; each application locks its own state.
class ApplicationRegistry {
public:
    ApplicationRegistry();
    ~ApplicationRegistry();
    ApplicationRegistry(const ApplicationRegistry&) = delete;
    ApplicationRegistry& operator=(const ApplicationRegistry&) = delete;

    static std::shared_ptr<ApplicationRegistry> fromFixture(const QJsonObject& fixture,
                                                            QString* error = nullptr);
    static std::shared_ptr<ApplicationRegistry> fromFixtureFile(const QString& path,
                                                                QString* error = nullptr);
    // The in-memory browsers in the fixture format, in the order they were added.
    QJsonObject toFixture() const;
    bool writeFixtureFile(const QString& path, QString* error = nullptr) const;

    // Adds or replaces the application with that name.
    void add(std::shared_ptr<ScriptableApplication> application);
    void remove(const QString& name);

    std::shared_ptr<ScriptableApplication> application(const QString& name) const;
    std::shared_ptr<InMemoryBrowser> browser(const QString& name) const;
    QStringList names() const;
    // Registered and running.
    bool isRunning(const QString& name) const;

private:
    void browserActivated(const QString& name);

    mutable std::mutex mutex_;
    QList<std::shared_ptr<ScriptableApplication>> applications_;
};
