// Lets a Chromium-family browser's DevTools endpoint answer with arbitrary messages (cut from the
// input at line feeds, one per request) while Orvane's DevTools browser lists its windows and
// tabs, reads their properties and runs a command: the browser's messages are input too. The
// promise is that nothing crashes, overflows or hangs past the call limits.
#include "FuzzSupport.h"
#include "ScriptedEndpoint.h"

#include "Orvane/platform/devtools/DevToolsBrowser.h"

#include <cstdint>

namespace {
const QString app = QStringLiteral("Chromium");

ScriptedEndpoint& endpoint() {
    fuzz::application();
    static auto* made = new ScriptedEndpoint([](qint64 id, const QString&) {
        return QByteArray(R"({"id":)") + QByteArray::number(id) + R"(,"result":{}})";
    });
    return *made;
}

ObjectReference reference(QList<SpecifierStep> steps) {
    return ObjectReference{app, std::move(steps)};
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    ScriptedEndpoint& server = endpoint();
    const QByteArray input(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    server.setMessages(input.split('\n'));

    // a short limit: a message that answers nothing costs little
    DevToolsBrowser browser(app, 150);
    DevToolsEndpoint where;
    where.pid = 4242;
    where.browserUrl =
        QUrl(QStringLiteral("ws://127.0.0.1:%1/devtools/browser/fuzz").arg(server.port()));
    browser.setInstances({DevToolsInstance{4242, where, QString()}});

    const ScriptReply windows = browser.count(reference({SpecifierStep::every("window")}));
    const qint64 count = windows.failure ? 0 : std::min<qint64>(windows.value.integerValue(), 3);
    for (qint64 w = 1; w <= count; ++w) {
        const SpecifierStep window = SpecifierStep::index("window", w);
        for (const char* property : {"title", "URL", "id"})
            browser.get(reference(
                {window, SpecifierStep::every("tab"), SpecifierStep::property(property)}));
        for (const char* property : {"id", "name", "active tab index", "active tab"})
            browser.get(reference({window, SpecifierStep::property(property)}));
    }
    const SpecifierStep first = SpecifierStep::index("window", 1);
    switch (data[0] % 5) {
    case 0:
        browser.perform("close", reference({first, SpecifierStep::index("tab", 1)}));
        break;
    case 1:
        browser.set(reference({first, SpecifierStep::property("active tab index")}),
                    ScriptValue::integer(data[0] % 3));
        break;
    case 2:
        browser.set(reference({first, SpecifierStep::property("index")}), ScriptValue::integer(1));
        break;
    case 3:
        browser.get(reference({first, SpecifierStep::property("miniaturized")}));
        break;
    default:
        browser.perform("activate", std::nullopt);
        break;
    }
    server.dropConnections();
    return 0;
}
