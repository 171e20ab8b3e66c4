#include "Orvane/providers/FirefoxBrowserProvider.h"

#include "Orvane/platform/Workspace.h"
#include "Orvane/platform/bidi/BiDiBrowser.h"
#include "Orvane/platform/bidi/BiDiConnection.h"
#include "Orvane/scripting/ScriptResult.h"
#include "Orvane/support/Print.h"

#include <cstdio>

namespace {
QDeadlineTimer limit(double seconds) {
    return QDeadlineTimer(qint64(seconds * 1000));
}

QString timeoutMessage(const QString& name, double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", seconds);
    return QStringLiteral("WebDriver BiDi request to %1 timed out after %2s")
        .arg(name, QString::fromLatin1(text));
}
} // namespace

FirefoxBrowserProvider::FirefoxBrowserProvider(BrowserDefinition definition,
                                               ProviderEnvironment environment,
                                               std::shared_ptr<BiDiBrowser> browser)
    : definition_(std::move(definition))
    , environment_(environment)
    , browser_(browser ? std::move(browser)
                       : std::make_shared<BiDiBrowser>(definition_.name,
                                                       definition_.bundleId.value_or(QString()))) {}

FirefoxBrowserProvider::~FirefoxBrowserProvider() = default;

std::shared_ptr<BiDiBrowser>
FirefoxBrowserProvider::browserOf(const std::vector<std::unique_ptr<BrowserProvider>>& providers,
                                  const QString& bundleId) {
    for (const std::unique_ptr<BrowserProvider>& provider : providers) {
        const auto* firefox = dynamic_cast<const FirefoxBrowserProvider*>(provider.get());
        if (firefox && firefox->definition().bundleId == bundleId)
            return firefox->browser();
    }
    return nullptr;
}

void FirefoxBrowserProvider::endSessions(
    const std::vector<std::unique_ptr<BrowserProvider>>& providers,
    std::chrono::milliseconds limit) {
    for (const std::unique_ptr<BrowserProvider>& provider : providers) {
        if (const auto* firefox = dynamic_cast<const FirefoxBrowserProvider*>(provider.get()))
            firefox->browser()->endSessions();
    }
    BiDiConnection::finishEndingSessions(QDeadlineTimer(limit));
}

QCoro::Task<QList<BrowserTab>> FirefoxBrowserProvider::fetchTabs() {
    const QDeadlineTimer deadline = limit(environment_.listingLimit);
    // the same running check as the scripted providers: a world without this browser is left
    // alone (no process table, no connection)
    const Workspace& workspace =
        environment_.workspace ? *environment_.workspace : Workspace::shared();
    if (definition_.bundleId && !workspace.isApplicationRunning(*definition_.bundleId))
        co_return QList<BrowserTab>{};
    auto reading = browser_->currentWindows(deadline);
    const auto read = co_await reading;
    if (const auto* failure = std::get_if<BiDiBrowser::Failure>(&read)) {
        // the same line as the scripted providers, a time limit in the same words
        const QString error = failure->timedOut ? ScriptError::timedOut(definition_.processName,
                                                                        environment_.listingLimit)
                                                      .debugDescription()
                                                : failure->message;
        printLine(QStringLiteral("Error loading tabs for %1: %2").arg(definition_.name, error));
        co_return QList<BrowserTab>{};
    }
    QList<BrowserTab> tabs;
    qint64 windowIndex = 0;
    for (const BiDiBrowser::Window& window : std::get<QList<BiDiBrowser::Window>>(read)) {
        ++windowIndex;
        qint64 tabIndex = 0;
        for (const BiDiBrowser::Tab& listed : window.tabs) {
            BrowserTab tab;
            tab.browserName = definition_.name;
            tab.providerId = definition_.id;
            tab.windowId = window.id;
            tab.windowIndex = windowIndex;
            tab.tabIndex = ++tabIndex;
            tab.title = listed.title;
            tab.url = listed.url;
            tab.nativeTabId = listed.context;
            tab.id = BrowserTab::makeId(definition_.id, tab.windowId, std::nullopt, windowIndex,
                                        tab.tabIndex);
            tabs.append(tab);
        }
    }
    co_return tabs;
}

QCoro::Task<void> FirefoxBrowserProvider::activate(BrowserTab tab) {
    if (!tab.nativeTabId)
        co_return;
    auto refreshing = browser_->refresh();
    co_await refreshing;
    auto activating = browser_->activate(*tab.nativeTabId);
    co_await activating;
}

QCoro::Task<TabCloseResult> FirefoxBrowserProvider::close(BrowserTab tab) {
    // positions shift as tabs move; only the browsing context id may pick the tab to close
    if (!tab.nativeTabId || tab.nativeTabId->isEmpty())
        co_return TabCloseResult::failed(
            QStringLiteral("%1 tabs are closed by their browsing context id")
                .arg(definition_.name));
    const QDeadlineTimer deadline = limit(environment_.closeLimit);
    auto refreshing = browser_->refresh();
    co_await refreshing;
    auto closingTask = browser_->close(*tab.nativeTabId, deadline);
    const BiDiBrowser::Closing closing = co_await closingTask;
    switch (closing.outcome) {
    case BiDiBrowser::CloseOutcome::closed:
        co_return TabCloseResult::closed(TabCloseVerification::nativeId);
    case BiDiBrowser::CloseOutcome::notFound:
        co_return TabCloseResult::tabNotFound();
    case BiDiBrowser::CloseOutcome::notRunning:
        co_return TabCloseResult::browserNotRunning();
    case BiDiBrowser::CloseOutcome::failed:
        break;
    }
    co_return TabCloseResult::failed(
        closing.timedOut ? timeoutMessage(definition_.processName, environment_.closeLimit)
                         : closing.message);
}
