// The DevTools-backed browser against a fake endpoint that answers the tab list but hangs on
// everything else: a script must not hold the queue for longer than one call limit.
#include "Orvane/platform/apps/ApplicationRegistry.h"
#include "Orvane/platform/devtools/DevToolsBrowser.h"
#include "Orvane/platform/osa/OsaScriptRunner.h"
#include "Orvane/scripting/AppleScriptExecutor.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QWebSocket>
#include <QWebSocketServer>
#include <QtTest>
#include <qcoro/qcorotask.h>

namespace {
// Answers Target.getTargets with `tabCount` tab targets; never answers anything else.
class HangingEndpoint : public QObject {
public:
    explicit HangingEndpoint(int tabCount)
        : server_("fake", QWebSocketServer::NonSecureMode)
        , tabCount_(tabCount) {
        server_.listen(QHostAddress::LocalHost, 0);
        connect(&server_, &QWebSocketServer::newConnection, this, [this] {
            QWebSocket* socket = server_.nextPendingConnection();
            socket->setParent(this); // ours to delete
            connect(socket, &QWebSocket::textMessageReceived, socket,
                    [this, socket](const QString& text) { answer(socket, text); });
        });
    }
    QUrl url() const {
        return QUrl(
            QStringLiteral("ws://127.0.0.1:%1/devtools/browser/x").arg(server_.serverPort()));
    }

private:
    void answer(QWebSocket* socket, const QString& text) {
        const QJsonObject request = QJsonDocument::fromJson(text.toUtf8()).object();
        if (request["method"].toString() != "Target.getTargets")
            return; // hangs
        QJsonArray infos;
        for (int i = 0; i < tabCount_; ++i) {
            infos.append(QJsonObject{{"targetId", QString("T%1").arg(i)},
                                     {"type", "tab"},
                                     {"title", QString("tab %1").arg(i)},
                                     {"url", "about:blank"}});
        }
        const QJsonObject reply{{"id", request["id"]},
                                {"result", QJsonObject{{"targetInfos", infos}}}};
        socket->sendTextMessage(QString::fromUtf8(QJsonDocument(reply).toJson()));
    }

    QWebSocketServer server_;
    int tabCount_;
};
} // namespace

class TestDevToolsBrowser : public QObject {
    Q_OBJECT
private slots:
    void hangingBrowserCostsOneCallLimit();
};

void TestDevToolsBrowser::hangingBrowserCostsOneCallLimit() {
    HangingEndpoint endpoint(20);
    auto registry = std::make_shared<ApplicationRegistry>();
    auto browser = std::make_shared<DevToolsBrowser>("Chromium", /*callTimeoutMs*/ 200);
    registry->add(browser);
    DevToolsEndpoint found;
    found.browserUrl = endpoint.url();
    browser->setInstances({{4242, found}});
    AppleScriptExecutor executor(std::make_shared<OsaScriptRunner>(registry));

    QElapsedTimer elapsed;
    elapsed.start();
    const ScriptResult result = QCoro::waitFor(
        executor.executeAsync("tell application \"Chromium\" to count of windows", "Chromium"));
    // twenty windows to ask for, each hanging: still one limit in all, not twenty
    QVERIFY(elapsed.elapsed() < 1500);
    QVERIFY(!result.isOk());
    QVERIFY2(result.error().description().contains("did not answer in time") ||
                 result.error().description().contains("timed out"),
             qPrintable(result.error().description()));
}

QTEST_GUILESS_MAIN(TestDevToolsBrowser)
#include "tst_devtoolsbrowser.moc"
