#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariantMap>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>

class Analytics;
class MCPEndpoint;
class MCPHTTPServer;
class MCPTokenStore;
class MCPToolCatalogue;
class UserDefaults;

// Keeps the MCP server in line with the user's two settings (on/off, port), makes sure a token
// exists before any client can connect, and turns the server's state into one status line.
// A port that failed is not tried again until the port or the switch changes. Main thread only.
class MCPServerController final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString statusText READ statusText NOTIFY statusTextChanged)
public:
    static constexpr const char* enabledKey = "mcpServerEnabled";
    static constexpr const char* portKey = "mcpServerPort";
    static constexpr int defaultPort = 7340;
    static constexpr std::chrono::milliseconds defaultSettingsDebounce{300};

    struct Options {
        // settings changes arriving closer together than this are applied once
        std::chrono::milliseconds settingsDebounce = defaultSettingsDebounce;
        // what a stored port outside 1024…65535 stands for
        int fallbackPort = defaultPort;
        std::chrono::milliseconds requestDeadline = std::chrono::seconds(15);
    };

    MCPServerController(UserDefaults& defaults, MCPTokenStore& tokens, MCPToolCatalogue& tools,
                        Analytics& analytics, Options options, QObject* parent = nullptr);
    ~MCPServerController() override;

    static MCPServerController& shared();
    // {"mcpServerEnabled": false, "mcpServerPort": 7340}, registered by the application.
    static QVariantMap defaultSettings();
    // `stored` when it lies in 1024…65535, else `fallback`.
    static int effectivePort(int stored, int fallback = defaultPort);

    // Follows the settings from now on and applies them once; later calls do nothing.
    void start();
    // Brings the server in line with the stored settings.
    void applySettings();
    // Stops the server (at exit) and forgets the port it ran on.
    void stop();

    QString statusText() const { return statusText_; }
    MCPHTTPServer& server() { return *server_; }
    std::optional<int> appliedPort() const { return appliedPort_; }

signals:
    void statusTextChanged(const QString& statusText);

private:
    QCoro::Task<void> startServer(int port, quint64 attempt);
    void setStatusText(const QString& text);
    bool storedEnabled() const;

    UserDefaults& defaults_;
    MCPTokenStore& tokens_;
    Analytics& analytics_;
    Options options_;
    std::unique_ptr<MCPEndpoint> endpoint_;
    std::unique_ptr<MCPHTTPServer> server_;
    QTimer settingsDebounce_;
    QString statusText_ = QStringLiteral("Off");
    bool hasStarted_ = false;
    std::optional<int> appliedPort_;
    bool lastEnabled_ = false;
    quint64 attempt_ = 0; // a start still loading the token gives way to any later decision
};
