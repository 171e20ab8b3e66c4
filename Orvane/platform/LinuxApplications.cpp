#include "Orvane/platform/LinuxApplications.h"

#include "Orvane/platform/ProcessTable.h"

#include <algorithm>

const QList<LinuxApplication>& linuxApplications() {
    static const QList<LinuxApplication> table{
        {"com.google.Chrome",
         {"google-chrome.desktop", "com.google.Chrome.desktop"},
         {"/opt/google/chrome/chrome"},
         "google-chrome"},
        {"com.google.Chrome.canary",
         {"google-chrome-unstable.desktop"},
         {"/opt/google/chrome-unstable/chrome"},
         "google-chrome-unstable"},
        {"org.chromium.Chromium",
         {"chromium.desktop", "chromium-browser.desktop", "org.chromium.Chromium.desktop"},
         {"chromium", "chromium-browser"},
         "chromium"},
        {"com.brave.Browser",
         {"brave-browser.desktop", "com.brave.Browser.desktop"},
         {"/opt/brave.com/brave/brave"},
         "BraveSoftware/Brave-Browser"},
        {"com.brave.Browser.beta",
         {"brave-browser-beta.desktop"},
         {"/opt/brave.com/brave-beta/brave"},
         "BraveSoftware/Brave-Browser-Beta"},
        {"com.brave.Browser.nightly",
         {"brave-browser-nightly.desktop"},
         {"/opt/brave.com/brave-nightly/brave"},
         "BraveSoftware/Brave-Browser-Nightly"},
        {"com.microsoft.edgemac",
         {"microsoft-edge.desktop", "com.microsoft.Edge.desktop"},
         {"msedge"},
         "microsoft-edge"},
        {"com.operasoftware.Opera",
         {"opera.desktop", "com.opera.Opera.desktop"},
         {"opera"},
         "opera"},
        {"com.vivaldi.Vivaldi",
         {"vivaldi-stable.desktop", "com.vivaldi.Vivaldi.desktop"},
         {"vivaldi-bin"},
         "vivaldi"},
        {"net.imput.helium",
         {"helium.desktop", "net.imput.helium.desktop"},
         {"helium"},
         "net.imput.helium"},
        // The Firefox family keeps its profiles under "~/.<configDir>" or the configuration
        // directory's "<configDir>".
        {"org.mozilla.firefox",
         {"firefox.desktop", "firefox-esr.desktop", "org.mozilla.firefox.desktop"},
         {"firefox", "firefox-esr", "firefox-bin"},
         "mozilla/firefox"},
        {"io.gitlab.librewolf-community",
         {"librewolf.desktop", "io.gitlab.librewolf-community.desktop"},
         {"librewolf"},
         "librewolf"},
        {"one.ablaze.floorp",
         {"floorp.desktop", "one.ablaze.floorp.desktop"},
         {"floorp"},
         "floorp"},
        {"net.waterfox.waterfox",
         {"waterfox.desktop", "net.waterfox.waterfox.desktop"},
         {"waterfox"},
         "waterfox"},
        {"app.zen-browser.zen",
         {"zen.desktop", "app.zen_browser.zen.desktop"},
         {"zen", "zen-bin"},
         "zen"},
    };
    return table;
}

const LinuxApplication* linuxApplication(const QString& bundleId) {
    for (const LinuxApplication& application : linuxApplications()) {
        if (application.bundleId == bundleId)
            return &application;
    }
    return nullptr;
}

bool LinuxApplication::isExecutable(const QString& path) const {
    // asked of every process at every listing: no QFileInfo for a name after the last slash
    const QStringView fileName = QStringView(path).mid(path.lastIndexOf(u'/') + 1);
    for (const QString& executable : executables) {
        if (executable.startsWith(u'/') ? executable == path : executable == fileName)
            return true;
    }
    return false;
}

bool LinuxApplication::isBrowserProcess(const ProcessInfo& process) const {
    // Helpers carry "--type=…" (Chromium) or "-contentproc" (Firefox). Some rewrite their
    // command line into one space-separated argument, so the flag may also stand inside one.
    const bool helper =
        std::any_of(process.arguments.begin(), process.arguments.end(), [](const QString& a) {
            return a.startsWith(QLatin1String("--type=")) ||
                   a.contains(QLatin1String(" --type=")) || a == QLatin1String("-contentproc");
        });
    // A child the browser has just forked shows the browser's executable and command line until
    // it becomes a helper, with a single thread; so does a browser in its first milliseconds,
    // before it could answer anyone. A browser that runs has many.
    const bool loneThread = process.threadCount == 1;
    return isExecutable(process.executable) && !helper && !loneThread;
}
