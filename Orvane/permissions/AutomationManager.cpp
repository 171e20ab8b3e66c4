#include "Orvane/permissions/AutomationManager.h"

#include "Orvane/model/BrowserDefinition.h"
#include "Orvane/permissions/ApplicationLauncher.h"
#include "Orvane/permissions/AutomationAccess.h"
#include "Orvane/platform/Workspace.h"
#include "Orvane/support/Print.h"

#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <QWindow>
#include <qcoro/qcorotimer.h>

namespace {
// The window in front while the browser asks: lowered so the browser's question is not hidden
// behind an always-on-top window of ours, then put back.
class ConsentWindow {
public:
    ConsentWindow() {
        window_ = QGuiApplication::focusWindow();
        if (!window_) {
            for (QWindow* candidate : QGuiApplication::topLevelWindows()) {
                if (candidate->isVisible()) {
                    window_ = candidate;
                    break;
                }
            }
        }
        if (window_)
            flags_ = window_->flags();
    }

    void lower() {
        QTimer::singleShot(0, [window = window_] {
            if (window && window->flags().testFlag(Qt::WindowStaysOnTopHint))
                window->setFlag(Qt::WindowStaysOnTopHint, false);
        });
    }

    void restore() {
        if (window_) {
            window_->setFlags(flags_);
            window_->raise();
            window_->requestActivate();
        }
    }

private:
    QPointer<QWindow> window_;
    Qt::WindowFlags flags_;
};
} // namespace

AutomationManager::AutomationManager(std::shared_ptr<AutomationAccess> access,
                                     const Workspace& workspace,
                                     std::shared_ptr<ApplicationLauncher> launcher,
                                     std::chrono::milliseconds launchSettleDelay, QObject* parent,
                                     std::chrono::milliseconds answerPollInterval)
    : QObject(parent)
    , access_(std::move(access))
    , workspace_(workspace)
    , launcher_(std::move(launcher))
    , launchSettleDelay_(launchSettleDelay)
    , answerPollInterval_(answerPollInterval) {}

AutomationNote AutomationManager::note(const QString& bundleId) const {
    return access_->note(bundleId);
}

AutomationManager::~AutomationManager() = default;

AutomationManager& AutomationManager::shared() {
    // lives until the process ends: checks may still be running at exit
    static auto* manager = new AutomationManager(AutomationAccess::installed(), Workspace::shared(),
                                                 ApplicationLauncher::system());
    return *manager;
}

QCoro::Task<AutomationPermissionStatus>
AutomationManager::determinePermissionStatus(QString bundleId, bool prompt) {
    QCoro::Task<Answer> answering = answer(bundleId, prompt);
    const Answer answered = co_await answering;
    co_return answered.status;
}

QCoro::Task<AutomationManager::Answer> AutomationManager::answer(QString bundleId, bool prompt) {
    if (!prompt && !workspace_.isApplicationRunning(bundleId))
        co_return Answer{};
    if (bundleId.isEmpty())
        co_return Answer{};
    // (kept out of the co_await operand: g++ 12 mishandles temporaries there)
    QCoro::Task<AutomationPermissionStatus> asking = access_->query(bundleId, prompt);
    const AutomationPermissionStatus status = co_await asking;
    co_return Answer{status, access_->note(bundleId)};
}

bool AutomationManager::checkPermission(
    const QString& bundleId, bool prompt,
    std::function<void(AutomationPermissionStatus)> completion) {
    if (checksInFlight_.contains(bundleId))
        return false;
    checksInFlight_.insert(bundleId);
    runCheck(bundleId, prompt, std::move(completion));
    return true;
}

QCoro::Task<void>
AutomationManager::runCheck(QString bundleId, bool prompt,
                            std::function<void(AutomationPermissionStatus)> completion) {
    QPointer<AutomationManager> self(this);
    QCoro::Task<Answer> asking = answer(bundleId, prompt);
    Answer answered = co_await asking;
    if (!self)
        co_return;
    publish(bundleId, answered);
    // a request waits for the user's answer to the browser's question (a prompt may block)
    const QDeadlineTimer limit(answerLimit);
    while (prompt && answered.note.askingUser && !limit.hasExpired()) {
        co_await QCoro::sleepFor(answerPollInterval_);
        if (!self)
            co_return;
        QCoro::Task<Answer> looking = answer(bundleId, false);
        answered = co_await looking;
        if (!self)
            co_return;
        publish(bundleId, answered);
    }
    checksInFlight_.remove(bundleId);
    if (completion)
        completion(answered.status);
    // the question is open still: look again soon, so the status follows the answer
    if (answered.note.askingUser) {
        QTimer::singleShot(answerPollInterval_, this,
                           [this, bundleId] { checkPermission(bundleId, false); });
    }
}

void AutomationManager::publish(const QString& bundleId, const Answer& answered) {
    browserPermissions_.insert(bundleId, answered.status);
    browserNotes_.insert(bundleId, answered.note);
    emit browserPermissionsChanged();
}

void AutomationManager::requestPermission(const BrowserDefinition& browser) {
    if (!browser.bundleId || browser.bundleId->isEmpty())
        return;
    printLine(QStringLiteral("🔐 Requesting Automation permission for browser: %1 (%2)")
                  .arg(browser.name, *browser.bundleId));
    runRequest(browser.name, *browser.bundleId, browser.engine != BrowserEngine::firefox);
}

QCoro::Task<void> AutomationManager::runRequest(QString name, QString bundleId,
                                                bool startsBrowser) {
    auto window = std::make_shared<ConsentWindow>();
    window->lower();
    QPointer<AutomationManager> self(this);

    if (startsBrowser) {
        printLine(QStringLiteral("🔐 [%1] Step 1: ensure app is running").arg(name));
        QCoro::Task<void> starting = ensureApplicationRunning(bundleId);
        co_await starting;
        if (!self)
            co_return;
        co_await QCoro::sleepFor(launchSettleDelay_);
        if (!self)
            co_return;
    } else {
        printLine(QStringLiteral("🔐 [%1] Step 1: not started by Orvane (it must be started with "
                                 "a remote-debugging port)")
                      .arg(name));
    }

    printLine(
        QStringLiteral("🔐 [%1] Step 2: calling AEDeterminePermissionToAutomateTarget(prompt=true)")
            .arg(name));
    const bool started =
        checkPermission(bundleId, true, [name, window](AutomationPermissionStatus status) {
            printLine(QStringLiteral("🔐 [%1] Step 3: permission result = %2")
                          .arg(name, automationPermissionStatusName(status)));
            window->restore();
        });
    if (!started) {
        printLine(
            QStringLiteral("🔐 [%1] Step 2: a check is already running, request skipped").arg(name));
        window->restore();
    }
}

QCoro::Task<void> AutomationManager::ensureApplicationRunning(QString bundleId) {
    if (workspace_.isApplicationRunning(bundleId))
        co_return;
    const std::optional<QString> location = workspace_.urlForApplication(bundleId);
    if (!location) {
        printLine(QStringLiteral("🔐 Failed to resolve app URL for bundleId: %1").arg(bundleId));
        co_return;
    }
    if (const std::optional<QString> failure = launcher_->launch(*location)) {
        printLine(QStringLiteral("🔐 Failed to launch app %1: %2").arg(bundleId, *failure));
        co_return;
    }
    printLine(QStringLiteral("🔐 App launched for permission request: %1").arg(bundleId));
}
