#include "Orvane/model/BrowserEngine.h"

QString toText(BrowserEngine engine) {
    switch (engine) {
    case BrowserEngine::safari:
        return QStringLiteral("safari");
    case BrowserEngine::chromium:
        return QStringLiteral("chromium");
    case BrowserEngine::arc:
        return QStringLiteral("arc");
    case BrowserEngine::firefox:
        return QStringLiteral("firefox");
    }
    Q_UNREACHABLE();
}

std::optional<BrowserEngine> browserEngineFromText(const QString& text) {
    for (BrowserEngine engine : allBrowserEngines()) {
        if (toText(engine) == text)
            return engine;
    }
    return std::nullopt;
}

const QList<BrowserEngine>& allBrowserEngines() {
    static const QList<BrowserEngine> engines{BrowserEngine::safari, BrowserEngine::chromium,
                                              BrowserEngine::arc, BrowserEngine::firefox};
    return engines;
}
