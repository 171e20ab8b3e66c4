#include "Orvane/platform/LinuxApplications.h"

const QList<LinuxApplication>& linuxApplications() {
    static const QList<LinuxApplication> table{
        {"com.google.Chrome", {"google-chrome.desktop", "com.google.Chrome.desktop"}, {"chrome"}},
        {"com.google.Chrome.canary", {"google-chrome-unstable.desktop"}, {"chrome"}},
        {"org.chromium.Chromium",
         {"chromium.desktop", "chromium-browser.desktop", "org.chromium.Chromium.desktop"},
         {"chromium", "chromium-browser"}},
        {"com.brave.Browser", {"brave-browser.desktop", "com.brave.Browser.desktop"}, {"brave"}},
        {"com.brave.Browser.beta", {"brave-browser-beta.desktop"}, {"brave"}},
        {"com.brave.Browser.nightly", {"brave-browser-nightly.desktop"}, {"brave"}},
        {"com.microsoft.edgemac",
         {"microsoft-edge.desktop", "com.microsoft.Edge.desktop"},
         {"msedge"}},
        {"com.operasoftware.Opera", {"opera.desktop", "com.opera.Opera.desktop"}, {"opera"}},
        {"com.vivaldi.Vivaldi",
         {"vivaldi-stable.desktop", "com.vivaldi.Vivaldi.desktop"},
         {"vivaldi-bin"}},
        {"net.imput.helium", {"helium.desktop", "net.imput.helium.desktop"}, {"helium"}},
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
