#pragma once

#include "Orvane/services/UpdateCheckOutcome.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>

class QNetworkAccessManager;
class UserDefaults;

// Our stand-in for a software-update framework: reads a release feed, a JSON object
// {"version": "0.2.0", "url": "https://…"} at the address of the setting "updateFeedURL"
// (empty by default: no network at all), and tells the user what it found. Nothing is
// downloaded or installed: the dialog links to the release. Started once per process; then it
// also checks on its own schedule and speaks up only when a newer version exists.
class AppUpdater final : public QObject {
    Q_OBJECT
public:
    static constexpr const char* feedKey = "updateFeedURL";
    static constexpr std::chrono::hours defaultCheckInterval{24};
    static constexpr std::chrono::seconds fetchTimeout{10};

    using Presenter = std::function<void(const UpdateCheckOutcome&)>;

    // `presenter` shows an outcome (a dialog unless a test puts something else).
    AppUpdater(UserDefaults& defaults, QString currentVersion, Presenter presenter = {},
               std::chrono::milliseconds checkInterval = defaultCheckInterval,
               QObject* parent = nullptr);
    ~AppUpdater() override;

    static AppUpdater& shared();

    bool automaticallyChecksForUpdates() const { return automaticallyChecks_; }
    void setAutomaticallyChecksForUpdates(bool on) { automaticallyChecks_ = on; }
    bool hasStartedUpdater() const { return hasStartedUpdater_; }

    // Starts the updater once: a first automatic check, then one per interval; later calls do
    // nothing.
    void startIfNeeded();
    // The user asked ("Check for Updates"): start if needed, check now, show the outcome.
    void checkForUpdates();
    // One check of the feed, shown to nobody.
    QCoro::Task<UpdateCheckOutcome> check();

    // The dialog the application shows for an outcome (not modal: it never blocks).
    static void showDialog(const UpdateCheckOutcome& outcome);

signals:
    void checkFinished(const UpdateCheckOutcome& outcome);

private:
    QCoro::Task<void> checkAndPresent(bool userInitiated);

    UserDefaults& defaults_;
    QString currentVersion_;
    Presenter presenter_;
    QTimer schedule_;
    QNetworkAccessManager* network_;
    bool automaticallyChecks_ = false;
    bool hasStartedUpdater_ = false;
    bool closing_ = false;
};
