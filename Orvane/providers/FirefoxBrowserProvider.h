#pragma once

#include "Orvane/providers/BrowserProvider.h"
#include "Orvane/providers/ProviderEnvironment.h"

#include <chrono>
#include <memory>
#include <vector>

class BiDiBrowser;

// Serves the Firefox family (Firefox, LibreWolf, Floorp, Waterfox, Zen) through WebDriver BiDi,
// with no scripts in between. A tab's native id is its browsing context id, so closing finds
// the tab by that id wherever it moved, and never by position. Listing and closing keep the
// environment's time limits and listing failures print the same line as the Chromium provider;
// activation has no limit. Listing starts with the environment workspace's running check, like
// the scripted providers.
class FirefoxBrowserProvider final : public BrowserProvider {
public:
    // `browser`: the instances of this browser (none: the machine's, from its process table).
    explicit FirefoxBrowserProvider(BrowserDefinition definition,
                                    ProviderEnvironment environment = {},
                                    std::shared_ptr<BiDiBrowser> browser = {});
    ~FirefoxBrowserProvider() override;

    const BrowserDefinition& definition() const override { return definition_; }
    QCoro::Task<QList<BrowserTab>> fetchTabs() override;
    QCoro::Task<void> activate(BrowserTab tab) override;
    QCoro::Task<TabCloseResult> close(BrowserTab tab) override;

    // The browser's instances; Automation access is asked of them (the browser allows one
    // session, so access goes through the listing's own).
    const std::shared_ptr<BiDiBrowser>& browser() const { return browser_; }
    // The instances behind the Firefox-family provider for this bundle identifier, if any.
    static std::shared_ptr<BiDiBrowser>
    browserOf(const std::vector<std::unique_ptr<BrowserProvider>>& providers,
              const QString& bundleId);
    // The application's last step, once its event loop has ended: ends Orvane's sessions with
    // the Firefox-family browsers among `providers`, waiting at most `limit` for them to answer.
    // A browser keeps a session whose socket merely closed and would refuse Orvane's next run.
    static void endSessions(const std::vector<std::unique_ptr<BrowserProvider>>& providers,
                            std::chrono::milliseconds limit = std::chrono::milliseconds(3000));

private:
    BrowserDefinition definition_;
    ProviderEnvironment environment_;
    std::shared_ptr<BiDiBrowser> browser_;
};
