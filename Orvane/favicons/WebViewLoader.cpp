#include "Orvane/favicons/WebViewLoader.h"

#include "Orvane/favicons/WebView.h"
#include "Orvane/support/Print.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPluginLoader>

#include <optional>

#include <unistd.h>

namespace {
const QString pluginFileName = QStringLiteral("liborvane_webengine.so");

// Installed beside the application's own libraries, or in the build tree it was built in.
QStringList pluginCandidates() {
    return {QDir(QCoreApplication::applicationDirPath())
                .filePath(QStringLiteral(ORVANE_PLUGIN_RELATIVE_DIR "/") + pluginFileName),
            QStringLiteral(ORVANE_BUILD_PLUGIN_DIR "/") + pluginFileName};
}

struct LoadedFactory {
    WebViewFactory* factory = nullptr;
    QString error;
};

LoadedFactory load() {
    WebViewLoader::prepareEngine(geteuid() == 0);
    QStringList problems;
    for (const QString& path : pluginCandidates()) {
        if (!QFileInfo::exists(path))
            continue;
        // kept for the life of the process: its pages and profile live in it
        auto* loader = new QPluginLoader(path, QCoreApplication::instance());
        if (auto* factory = qobject_cast<WebViewFactory*>(loader->instance()))
            return {factory, {}};
        problems << loader->errorString();
    }
    if (problems.isEmpty())
        problems << QStringLiteral("%1 not found in %2")
                        .arg(pluginFileName, pluginCandidates().join(QStringLiteral(", ")));
    return {nullptr, problems.join(QStringLiteral("; "))};
}

std::optional<LoadedFactory>& loaded() {
    static std::optional<LoadedFactory> once;
    return once;
}
} // namespace

WebViewFactory* WebViewLoader::factory(QString* error) {
    if (!loaded())
        loaded() = load();
    if (error)
        *error = loaded()->error;
    return loaded()->factory;
}

bool WebViewLoader::isLoaded() {
    return loaded() && loaded()->factory;
}

void WebViewLoader::prepareEngine(bool isRoot) {
    if (!isRoot || qEnvironmentVariableIntValue("QTWEBENGINE_DISABLE_SANDBOX") == 1)
        return;
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    printLine(QStringLiteral("Running as root: the web engine's sandbox is off for page previews"));
}
