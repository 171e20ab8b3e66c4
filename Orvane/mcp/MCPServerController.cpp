/*
 * Follows the stored switch and port and starts or stops the HTTP server to match. A settings
 * change restarts a debounce timer, whose timeout runs applySettings; that either stops the server
 * or launches startServer, which may wait for the token before it listens. The outcome comes back
 * through the server's stateChanged signal and ends up in the status text. appliedPort_ remembers
 * which port was last asked for, and attempt_ lets a newer decision cancel a start that is still
 * waiting.
 */
#include "Orvane/mcp/MCPServerController.h"

#include "Orvane/mcp/MCPEndpoint.h"
#include "Orvane/mcp/MCPHTTPServer.h"
#include "Orvane/mcp/MCPTokenStore.h"
#include "Orvane/mcp/MCPTools.h"
#include "Orvane/platform/UserDefaults.h"
#include "Orvane/services/Analytics.h"
#include "Orvane/support/Print.h"

#include <QPointer>

MCPServerController::MCPServerController(UserDefaults& defaults, MCPTokenStore& tokens,
                                         MCPToolCatalogue& tools, Analytics& analytics,
                                         Options options, QObject* parent)
    : QObject(parent)
    , defaults_(defaults)
    , tokens_(tokens)
    , analytics_(analytics)
    , options_(options)
    , endpoint_(std::make_unique<MCPEndpoint>(tokens, tools))
    , server_(std::make_unique<MCPHTTPServer>(endpoint_->handlers(), options.requestDeadline)) {
    // Each change restarts the single-shot timer: with 300 ms, changes at 0, 100 and 200 ms are
    // applied once, at 500 ms.
    settingsDebounce_.setSingleShot(true);
    settingsDebounce_.setInterval(options_.settingsDebounce);
    connect(&settingsDebounce_, &QTimer::timeout, this, &MCPServerController::applySettings);
}

MCPServerController::~MCPServerController() {
    server_.reset(); // its connections use the endpoint
}

MCPServerController& MCPServerController::shared() {
    static auto* controller =
        new MCPServerController(UserDefaults::shared(), MCPTokenStore::shared(), MCPTools::shared(),
                                Analytics::shared(), Options{});
    return *controller;
}

QVariantMap MCPServerController::defaultSettings() {
    return {{QString::fromLatin1(enabledKey), false}, {QString::fromLatin1(portKey), defaultPort}};
}

int MCPServerController::effectivePort(int stored, int fallback) {
    // Port 8080 is kept, while 80 or 70000 gives the fallback.
    return stored >= MCPHTTPServer::minPort && stored <= MCPHTTPServer::maxPort ? stored : fallback;
}

bool MCPServerController::storedEnabled() const {
    return defaults_.boolValue(QString::fromLatin1(enabledKey));
}

void MCPServerController::start() {
    if (hasStarted_)
        return;
    hasStarted_ = true;
    // Connected before applySettings below, so the first state change already reaches the status
    // text.
    connect(server_.get(), &MCPHTTPServer::stateChanged, this,
            [this](const MCPHTTPServer::State& state) {
                switch (state.kind()) {
                case MCPHTTPServer::State::Kind::running:
                    setStatusText(QStringLiteral("Running on 127.0.0.1:%1").arg(state.port()));
                    break;
                case MCPHTTPServer::State::Kind::failed:
                    setStatusText(state.message());
                    break;
                case MCPHTTPServer::State::Kind::stopped:
                    // Moving a running server to another port also passes through stopped; the
                    // switch is still on then, so the text shows a start and not "Off".
                    setStatusText(storedEnabled() ? QStringLiteral("Starting\u2026")
                                                  : QStringLiteral("Off"));
                    break;
                }
            });
    connect(&defaults_, &UserDefaults::didChange, &settingsDebounce_, qOverload<>(&QTimer::start));
    lastEnabled_ = storedEnabled(); // no event for the state the application starts in
    applySettings();
}

void MCPServerController::applySettings() {
    const bool enabled = storedEnabled();
    const int port =
        effectivePort(defaults_.intValue(QString::fromLatin1(portKey)), options_.fallbackPort);
    if (enabled != lastEnabled_) {
        lastEnabled_ = enabled;
        analytics_.logEvent(QStringLiteral("mcp_server_enabled"),
                            {{QStringLiteral("enabled"), enabled}});
    }
    if (!enabled) {
        // Makes a startServer that is still waiting for the token give up when it resumes.
        ++attempt_;
        // The state alone is not enough: a listener whose report is still queued leaves it at
        // stopped, but appliedPort_ is already set.
        if (appliedPort_ || server_->state().kind() != MCPHTTPServer::State::Kind::stopped)
            server_->stop();
        appliedPort_.reset();
        setStatusText(QStringLiteral("Off"));
        return;
    }
    if (appliedPort_ == port)
        return; // also a port that failed: only a change of port or switch tries again
    // Recorded before the outcome is known, so another settings change during the token load does
    // not start the same port twice.
    appliedPort_ = port;
    setStatusText(QStringLiteral("Starting\u2026"));
    startServer(port, ++attempt_);
}

QCoro::Task<void> MCPServerController::startServer(int port, quint64 attempt) {
    QPointer<MCPServerController> self(this);
    if (!tokens_.isLoaded()) {
        QCoro::Task<QString> loading = tokens_.load();
        co_await loading;
        // The controller may be gone after the wait, so self is tested before attempt_ is read. If
        // the port changed meanwhile, attempt 1 finds attempt_ at 2 and leaves the start to the
        // newer call.
        if (!self || attempt != attempt_)
            co_return;
    }
    tokens_.currentToken(); // a token exists before any client connects
    // Only a port out of range is returned here; a busy port is reported later through
    // stateChanged.
    if (const auto error = server_->start(port)) {
        setStatusText(QStringLiteral("Failed to start: ") + MCPHTTPServer::description(*error));
        co_return;
    }
    printLine(QStringLiteral("MCP server starting on http://127.0.0.1:%1/mcp").arg(port));
}

void MCPServerController::stop() {
    ++attempt_;
    server_->stop();
    // With the port forgotten, a later applySettings can start the server on the same port again.
    appliedPort_.reset();
}

void MCPServerController::setStatusText(const QString& text) {
    if (text == statusText_)
        return;
    // Stored before the signal, so a receiver that calls statusText() reads the new text.
    statusText_ = text;
    emit statusTextChanged(statusText_);
}
