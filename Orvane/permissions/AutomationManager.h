#pragma once

#include "Orvane/permissions/AutomationAccess.h"
#include "Orvane/permissions/AutomationPermissionStatus.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>

class ApplicationLauncher;
class Workspace;
struct BrowserDefinition;

// Asks whether Orvane may drive each browser by script, optionally letting the browser ask the
// user, and publishes the last answer per bundle identifier. Never two checks of one browser at
// once. Main thread only; the question itself is put where the browsers are driven.
//
// Coroutine hazard: the published map may change at every suspension of a caller.
class AutomationManager final : public QObject {
    Q_OBJECT
public:
    using BrowserPermissions = QHash<QString, AutomationPermissionStatus>;
    using BrowserNotes = QHash<QString, AutomationNote>;
    Q_PROPERTY(BrowserPermissions browserPermissions READ browserPermissions NOTIFY
                   browserPermissionsChanged)

    // the pause between starting a browser and asking it, so it can open its endpoint
    static constexpr std::chrono::milliseconds defaultLaunchSettleDelay{500};
    // while a browser asks its user, how soon its status is checked again (so that a request
    // returns with the answer, and the rows follow it)
    static constexpr std::chrono::milliseconds defaultAnswerPollInterval{500};
    // the longest a request waits for the user's answer (the browser's question is given up
    // sooner, DevToolsConnection)
    static constexpr std::chrono::milliseconds answerLimit{130000};

    AutomationManager(std::shared_ptr<AutomationAccess> access, const Workspace& workspace,
                      std::shared_ptr<ApplicationLauncher> launcher,
                      std::chrono::milliseconds launchSettleDelay = defaultLaunchSettleDelay,
                      QObject* parent = nullptr,
                      std::chrono::milliseconds answerPollInterval = defaultAnswerPollInterval);
    ~AutomationManager() override;

    static AutomationManager& shared();

    // The browser's answer now. Without `prompt` a browser that is not running is not asked
    // (unknown). A browser asking its user answers unknown (its note says so) at once.
    QCoro::Task<AutomationPermissionStatus> determinePermissionStatus(QString bundleId,
                                                                      bool prompt);
    // Starts a check whose answer is published (then handed to `completion`); false when one
    // for this browser is already running. While the browser asks its user, the waiting status
    // is published and looked at again: a prompting check hands over the user's answer (or what
    // stands when the question is given up), a plain one schedules another look.
    bool checkPermission(const QString& bundleId, bool prompt,
                         std::function<void(AutomationPermissionStatus)> completion = {});
    // The user asked to grant Orvane access to this browser (a permission row's button). A
    // Chromium-family browser is started first so it can ask; a Firefox-family browser is only
    // asked again: started by Orvane it would have no remote-debugging port.
    void requestPermission(const BrowserDefinition& browser);
    // Starts the browser in the background when it is installed and not running.
    QCoro::Task<void> ensureApplicationRunning(QString bundleId);

    const BrowserPermissions& browserPermissions() const { return browserPermissions_; }
    // What each published status means beyond itself (the browser asks its user now, or why it
    // is denied); published with the statuses.
    const BrowserNotes& browserNotes() const { return browserNotes_; }
    // The note of the last answer about this browser, checked by anyone (the MCP tools ask
    // without publishing).
    AutomationNote note(const QString& bundleId) const;
    const QSet<QString>& checksInFlight() const { return checksInFlight_; }

signals:
    void browserPermissionsChanged();

private:
    struct Answer {
        AutomationPermissionStatus status = AutomationPermissionStatus::unknown;
        AutomationNote note;
    };
    // The status and its note; a browser that is not running is not asked without `prompt`.
    QCoro::Task<Answer> answer(QString bundleId, bool prompt);
    void publish(const QString& bundleId, const Answer& answered);
    QCoro::Task<void> runCheck(QString bundleId, bool prompt,
                               std::function<void(AutomationPermissionStatus)> completion);
    QCoro::Task<void> runRequest(QString name, QString bundleId, bool startsBrowser);

    std::shared_ptr<AutomationAccess> access_;
    const Workspace& workspace_;
    std::shared_ptr<ApplicationLauncher> launcher_;
    std::chrono::milliseconds launchSettleDelay_;
    std::chrono::milliseconds answerPollInterval_;
    BrowserPermissions browserPermissions_;
    BrowserNotes browserNotes_;
    QSet<QString> checksInFlight_;
};
