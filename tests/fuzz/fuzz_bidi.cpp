// Lets a Firefox-family browser's WebDriver BiDi endpoint answer with arbitrary messages (cut
// from the input at line feeds, one per command) while Orvane opens its session, lists the
// windows and tabs with their titles, and activates and closes a tab: the browser's messages are
// input too. The promise is that nothing crashes, overflows or hangs past the deadlines, and
// that every listed window and tab is one Orvane can name.
#include "FuzzSupport.h"
#include "ScriptedEndpoint.h"

#include "Orvane/platform/bidi/BiDiBrowser.h"
#include "Orvane/platform/bidi/BiDiConnection.h"

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <variant>

using fuzz::check;

namespace {
ScriptedEndpoint& endpoint() {
    fuzz::application();
    static auto* made = new ScriptedEndpoint([](qint64 id, const QString& method) {
        const QByteArray result = method == QLatin1String("session.new")
                                      ? R"({"sessionId":"s","capabilities":{}})"
                                      : "{}";
        return R"({"type":"success","id":)" + QByteArray::number(id) + R"(,"result":)" + result +
               "}";
    });
    return *made;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    ScriptedEndpoint& server = endpoint();
    const QByteArray input(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    server.setMessages(input.split('\n'));
    {
        // a title that does not come costs 100 ms at most
        BiDiBrowser browser(QStringLiteral("Firefox"), QStringLiteral("org.mozilla.firefox"),
                            QStringLiteral("/nonexistent"), QString(), 100, 5000);
        BiDiEndpoint where;
        where.pid = 4242;
        where.sessionUrl = QUrl(QStringLiteral("ws://127.0.0.1:%1/session").arg(server.port()));
        browser.setInstances({{4242, where}});
        for (int round = 0; round < 1 + data[0] % 2; ++round) {
            const auto listed = QCoro::waitFor(browser.windows(QDeadlineTimer(300)));
            if (const auto* windows = std::get_if<QList<BiDiBrowser::Window>>(&listed)) {
                QString someContext;
                for (const BiDiBrowser::Window& window : *windows) {
                    check(window.id > 0);
                    for (const BiDiBrowser::Tab& tab : window.tabs)
                        someContext = tab.context;
                }
                check(browser.knownWindowCount() <= windows->size());
                if (data[0] & 4)
                    QCoro::waitFor(browser.activate(someContext));
                if (data[0] & 8)
                    QCoro::waitFor(browser.close(someContext, QDeadlineTimer(300)));
            }
        }
    }
    // the session's end is answered (or not) before the next input
    BiDiConnection::finishEndingSessions(QDeadlineTimer(200));
    server.dropConnections();
    return 0;
}
