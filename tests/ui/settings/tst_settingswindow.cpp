#include "TestHttpClient.h"
#include "TinyCatalogue.h"

#include "Orvane/mcp/AgentSnippets.h"
#include "Orvane/mcp/MCPServerController.h"
#include "Orvane/mcp/MCPTokenStore.h"
#include "Orvane/permissions/ApplicationLauncher.h"
#include "Orvane/permissions/AutomationAccess.h"
#include "Orvane/permissions/AutomationManager.h"
#include "Orvane/platform/CredentialStore.h"
#include "Orvane/platform/LoginItem.h"
#include "Orvane/platform/UserDefaults.h"
#include "Orvane/platform/Workspace.h"
#include "Orvane/services/Analytics.h"
#include "Orvane/ui/onboarding/BrowserPermissionsView.h"
#include "Orvane/ui/settings/MCPSettingsView.h"
#include "Orvane/ui/settings/SettingsWindow.h"
#include "Orvane/ui/settings/SnippetText.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <qcoro/qcorotask.h>

namespace {

class NoBrowsers final : public Workspace {
public:
    std::optional<QString> urlForApplication(const QString&) const override { return {}; }
    std::optional<QIcon> icon(const QString&) const override { return {}; }
    bool isApplicationRunning(const QString&) const override { return false; }
};

class UnknownAccess final : public AutomationAccess {
public:
    QCoro::Task<AutomationPermissionStatus> query(QString, bool) override {
        co_return AutomationPermissionStatus::unknown;
    }
};

class NoLauncher final : public ApplicationLauncher {
public:
    std::optional<QString> launch(const QString&) override { return QStringLiteral("no"); }
};

// A credential store that does not answer until the test opens it (locked at login, say).
class LateStore final : public CredentialStore {
public:
    QCoro::Task<Lookup> read(QString) override {
        if (!open)
            co_return Lookup{Lookup::Status::unavailable, {}};
        co_return Lookup{Lookup::Status::found, stored};
    }
    QCoro::Task<bool> write(QString, QString secret) override {
        if (open)
            stored = secret;
        co_return open;
    }
    bool open = false;
    QString stored;
};

const QByteArray ping = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";

int pingStatus(int port, const QString& token) {
    const QByteArray request =
        "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) +
        "\r\nAuthorization: Bearer " + token.toLatin1() +
        "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(ping.size()) +
        "\r\n\r\n" + ping;
    return exchange(quint16(port), request).status;
}

} // namespace

// The settings window and its AI Agent pane over a real token store, a real server controller
// and a real listener on a free port.
class TestSettingsWindow : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void panesInOrderAndKept();
    void commitPort_data();
    void commitPort();
    void portFieldCommitsOnReturnAndWhenLeft();
    void copyButtonsCopyWholeTexts();
    void regenerateRefusesTheOldTokenOverTcp();
    void tokenWithoutCredentialStoreSaysItLastsUntilQuit();
    void paneFollowsATokenTheStoreAnswersLate();
    void screenshots();

private:
    SettingsWindow::Collaborators collaborators(MCPTokenStore& tokens);
    MCPSettingsView* agentPane(SettingsWindow& window);

    QTemporaryDir dir_;
    std::unique_ptr<UserDefaults> defaults_;
    std::unique_ptr<MCPTokenStore> tokens_;
    std::unique_ptr<TinyCatalogue> tools_;
    std::unique_ptr<Analytics> analytics_;
    std::unique_ptr<MCPServerController> controller_;
    std::unique_ptr<LoginItem> login_;
    NoBrowsers workspace_;
    std::unique_ptr<AutomationManager> automation_;
};

void TestSettingsWindow::init() {
    static int round = 0;
    defaults_ =
        std::make_unique<UserDefaults>(dir_.filePath(QStringLiteral("s%1.ini").arg(++round)));
    defaults_->registerDefaults(MCPServerController::defaultSettings());
    tokens_ = std::make_unique<MCPTokenStore>(nullptr, defaults_.get());
    tools_ = std::make_unique<TinyCatalogue>();
    analytics_ = std::make_unique<Analytics>();
    MCPServerController::Options options;
    options.settingsDebounce = std::chrono::milliseconds(10);
    controller_ =
        std::make_unique<MCPServerController>(*defaults_, *tokens_, *tools_, *analytics_, options);
    login_ = std::make_unique<LoginItem>(dir_.filePath(QStringLiteral("autostart")),
                                         QStringLiteral("/usr/bin/orvane"));
    automation_ = std::make_unique<AutomationManager>(std::make_shared<UnknownAccess>(), workspace_,
                                                      std::make_shared<NoLauncher>(),
                                                      std::chrono::milliseconds(0));
    QGuiApplication::clipboard()->clear();
}

void TestSettingsWindow::cleanup() {
    controller_->stop();
    controller_.reset();
}

SettingsWindow::Collaborators TestSettingsWindow::collaborators(MCPTokenStore& tokens) {
    return {*defaults_,   ShortcutRecorder::Backend{},  *login_, *automation_, workspace_, tokens,
            *controller_, *QGuiApplication::clipboard()};
}

MCPSettingsView* TestSettingsWindow::agentPane(SettingsWindow& window) {
    return qobject_cast<MCPSettingsView*>(window.pane(SettingsWindow::agents));
}

void TestSettingsWindow::panesInOrderAndKept() {
    SettingsWindow window(collaborators(*tokens_));
    QCOMPARE(window.paneTitles(), (QStringList{"General", "Browsers", "AI Agent"}));
    QVERIFY(window.windowFlags() & Qt::WindowStaysOnTopHint);
    window.showPane(SettingsWindow::agents);
    QVERIFY(window.isVisible());
    QCOMPARE(window.currentPane(), int(SettingsWindow::agents));
    window.close(); // closing only hides: the same window comes back on the pane it showed
    window.showPane();
    QVERIFY(window.isVisible());
    QCOMPARE(window.currentPane(), int(SettingsWindow::agents));
    QTest::mouseClick(window.findChild<QToolButton*>(QStringLiteral("pane_1")), Qt::LeftButton);
    QCOMPARE(window.currentPane(), int(SettingsWindow::browsers));

    // the Browsers pane is the permission list's settings use
    auto* browsers = qobject_cast<BrowserPermissionsView*>(window.pane(SettingsWindow::browsers));
    QVERIFY(browsers);
    QCOMPARE(browsers->findChild<QLabel*>(QStringLiteral("title"))->text(),
             QStringLiteral("Browser Access Required"));
    QVERIFY(!browsers->findChild<QPushButton*>(QStringLiteral("primaryAction")));
    QVERIFY(!browsers->findChild<QLabel*>(QStringLiteral("settingsHint")));
}

void TestSettingsWindow::commitPort_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("store"); // 0: nothing stored
    QTest::addColumn<QString>("field");
    QTest::addColumn<bool>("error");
    QTest::newRow("8080") << "8080" << 7340 << 8080 << "8080" << false;
    QTest::newRow("80") << "80" << 7340 << 0 << "7340" << true;
    QTest::newRow("abc") << "abc" << 7340 << 0 << "7340" << true;
    QTest::newRow("blanks around the current port") << " 7340 " << 7340 << 0 << "7340" << false;
    QTest::newRow("plus sign") << "+8080" << 7340 << 8080 << "8080" << false;
    QTest::newRow("65536") << "65536" << 7340 << 0 << "7340" << true;
    QTest::newRow("minus") << "-8080" << 7340 << 0 << "7340" << true;
    QTest::newRow("beyond int") << "99999999999" << 8080 << 0 << "8080" << true;
    QTest::newRow("inner blank") << "80 80" << 7340 << 0 << "7340" << true;
    QTest::newRow("empty") << "" << 7340 << 0 << "7340" << true;
    // a stored port outside the range reads as 7340; typing 7340 stores it for real
    QTest::newRow("stored 80, typed 7340") << "7340" << 80 << 7340 << "7340" << false;
    QTest::newRow("stored 80, typed abc") << "abc" << 80 << 0 << "7340" << true;
}

void TestSettingsWindow::commitPort() {
    QFETCH(QString, typed);
    QFETCH(int, stored);
    QFETCH(int, store);
    QFETCH(QString, field);
    QFETCH(bool, error);
    const MCPSettingsView::PortCommit commit = MCPSettingsView::commitPort(typed, stored);
    QCOMPARE(commit.store.value_or(0), store);
    QCOMPARE(commit.fieldText, field);
    QCOMPARE(commit.error.has_value(), error);
    if (error)
        QCOMPARE(*commit.error, QStringLiteral("Port must be between 1024 and 65535"));
}

void TestSettingsWindow::portFieldCommitsOnReturnAndWhenLeft() {
    const int port = freePort();
    SettingsWindow window(collaborators(*tokens_));
    window.showPane(SettingsWindow::agents);
    MCPSettingsView* pane = agentPane(window);
    QTRY_VERIFY(!pane->token().isEmpty());
    controller_->start();
    defaults_->setBool(QStringLiteral("mcpServerEnabled"), true);

    auto* field = pane->findChild<QLineEdit*>(QStringLiteral("mcpServerPort"));
    auto* error = pane->findChild<QLabel*>(QStringLiteral("portError"));
    auto* status = pane->findChild<QLabel*>(QStringLiteral("status"));
    QCOMPARE(field->text(), QStringLiteral("7340"));
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, QString::number(port));
    QTest::keyClick(field, Qt::Key_Return);
    QCOMPARE(defaults_->intValue(QStringLiteral("mcpServerPort")), port);
    QVERIFY(!error->isVisible());
    QTRY_COMPARE(status->text(), QStringLiteral("Running on 127.0.0.1:%1").arg(port));
    const QString endpoint = QStringLiteral("http://127.0.0.1:%1/mcp").arg(port);
    for (const AgentSnippets::Entry& entry : AgentSnippets::agents()) {
        auto* snippet = pane->findChild<SnippetText*>(QStringLiteral("snippet_") + entry.name);
        QVERIFY2(snippet->snippet().contains(endpoint), qPrintable(snippet->snippet()));
    }

    // leaving the field commits too: a bad port is refused and the stored one comes back
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("80"));
    pane->findChild<QPushButton*>(QStringLiteral("copyToken"))->setFocus();
    QTRY_VERIFY(error->isVisible());
    QCOMPARE(error->text(), QStringLiteral("Port must be between 1024 and 65535"));
    QCOMPARE(field->text(), QString::number(port));
    QCOMPARE(defaults_->intValue(QStringLiteral("mcpServerPort")), port);
}

void TestSettingsWindow::copyButtonsCopyWholeTexts() {
    SettingsWindow window(collaborators(*tokens_));
    window.showPane(SettingsWindow::agents);
    MCPSettingsView* pane = agentPane(window);
    QTRY_VERIFY(!pane->token().isEmpty());
    const QString token = pane->token();
    QCOMPARE(token, tokens_->currentToken());
    QCOMPARE(pane->findChild<QLabel*>(QStringLiteral("maskedToken"))->text(),
             token.left(4) + QString(16, QChar(0x2022)));

    QClipboard* clipboard = QGuiApplication::clipboard();
    QTest::mouseClick(pane->findChild<QPushButton*>(QStringLiteral("copyToken")), Qt::LeftButton);
    QCOMPARE(clipboard->text(), token); // the whole token, never the masked one
    for (const AgentSnippets::Entry& entry : AgentSnippets::agents()) {
        QTest::mouseClick(pane->findChild<QPushButton*>(QStringLiteral("copy_") + entry.name),
                          Qt::LeftButton);
        QCOMPARE(clipboard->text(), *AgentSnippets::snippet(entry.name, 7340, token));
    }
}

void TestSettingsWindow::regenerateRefusesTheOldTokenOverTcp() {
    const int port = freePort();
    defaults_->setInt(QStringLiteral("mcpServerPort"), port);
    defaults_->setBool(QStringLiteral("mcpServerEnabled"), true);
    controller_->start();
    QTRY_COMPARE(controller_->statusText(), QStringLiteral("Running on 127.0.0.1:%1").arg(port));
    SettingsWindow window(collaborators(*tokens_));
    window.showPane(SettingsWindow::agents);
    MCPSettingsView* pane = agentPane(window);
    QTRY_VERIFY(!pane->token().isEmpty());
    const QString old = pane->token();
    QCOMPARE(pingStatus(port, old), 200);

    // Cancel keeps the token
    QMessageBox* ask = pane->confirmRegenerate();
    QCOMPARE(ask->text(), QStringLiteral("Regenerate token?"));
    QCOMPARE(ask->informativeText(),
             QStringLiteral("Existing connections will stop working until you update them with "
                            "the new token."));
    for (QAbstractButton* button : ask->buttons()) {
        if (button->text() == QLatin1String("Cancel"))
            button->click();
    }
    QCOMPARE(pane->token(), old);

    QTest::mouseClick(pane->findChild<QPushButton*>(QStringLiteral("regenerateToken")),
                      Qt::LeftButton);
    auto* confirmation = pane->findChild<QMessageBox*>(QStringLiteral("regenerateConfirmation"));
    QVERIFY(confirmation);
    QAbstractButton* regenerate = nullptr;
    for (QAbstractButton* button : confirmation->buttons())
        regenerate = button->text() == QLatin1String("Regenerate") ? button : regenerate;
    QVERIFY(regenerate);
    QCOMPARE(confirmation->buttonRole(regenerate), QMessageBox::DestructiveRole);
    regenerate->click();

    const QString fresh = pane->token();
    QVERIFY(fresh != old);
    QCOMPARE(fresh.size(), 64);
    QCOMPARE(pingStatus(port, old), 401);
    QCOMPARE(pingStatus(port, fresh), 200);
    QCOMPARE(pane->findChild<SnippetText*>(QStringLiteral("snippet_claude-code"))->snippet(),
             *AgentSnippets::snippet(QStringLiteral("claude-code"), port, fresh));
    QCOMPARE(pane->findChild<QLabel*>(QStringLiteral("maskedToken"))->text().left(4),
             fresh.left(4));
}

void TestSettingsWindow::tokenWithoutCredentialStoreSaysItLastsUntilQuit() {
    SettingsWindow window(collaborators(*tokens_)); // a token store without credential store
    window.showPane(SettingsWindow::agents);
    auto* note = agentPane(window)->findChild<QLabel*>(QStringLiteral("memoryOnlyNote"));
    QTRY_VERIFY(note->isVisible());
    QVERIFY(note->text().contains(QStringLiteral("until Orvane quits")));
}

void TestSettingsWindow::paneFollowsATokenTheStoreAnswersLate() {
    // the store is locked at first: the run makes a token of its own, then the store opens and
    // its stored token (the one the user's agents hold) takes over; the pane follows at once
    auto store = std::make_shared<LateStore>();
    store->stored = QString(64, u'7');
    MCPTokenStore tokens(store, defaults_.get(), std::chrono::milliseconds(50));
    SettingsWindow window(collaborators(tokens));
    window.showPane(SettingsWindow::agents);
    MCPSettingsView* pane = agentPane(window);
    QTRY_VERIFY(!pane->token().isEmpty());
    const QString provisional = pane->token();
    QVERIFY(provisional != store->stored);

    store->open = true;
    QTRY_COMPARE(tokens.currentToken(), store->stored);
    QCOMPARE(pane->token(), store->stored);
    QCOMPARE(pane->findChild<QLabel*>(QStringLiteral("maskedToken"))->text(),
             store->stored.left(4) + QString(16, QChar(0x2022)));
    QTest::mouseClick(pane->findChild<QPushButton*>(QStringLiteral("copyToken")), Qt::LeftButton);
    QCOMPARE(QGuiApplication::clipboard()->text(), store->stored);
    for (const AgentSnippets::Entry& entry : AgentSnippets::agents()) {
        auto* snippet = pane->findChild<SnippetText*>(QStringLiteral("snippet_") + entry.name);
        QCOMPARE(snippet->snippet(), *AgentSnippets::snippet(entry.name, 7340, store->stored));
    }
}

void TestSettingsWindow::screenshots() {
    defaults_->registerDefaults(
        {{"showIconInDock", true}, {"panelAppearanceMode", 0}, {"showFaviconsInTabList", true}});
    SettingsWindow window(collaborators(*tokens_));
    const QStringList names{"general", "browsers", "agents"};
    // one text per shot that only that pane shows: a shot of the wrong pane fails
    const QStringList expected{"Keyboard Shortcut", "Browser Access Required", "Access token"};
    for (int index = 0; index < names.size(); ++index) {
        window.showPane(index);
        if (index == SettingsWindow::agents) {
            QTRY_VERIFY(!agentPane(window)->token().isEmpty());
            window.findChild<QToolButton*>(QStringLiteral("disclose_codex"))->click();
        }
        QApplication::processEvents();
        bool shown = false;
        for (QLabel* label : window.pane(index)->findChildren<QLabel*>())
            shown = shown || (label->isVisible() && label->text() == expected[index]);
        QVERIFY2(shown, qPrintable(names[index] + QStringLiteral(": no ") + expected[index]));
        QCOMPARE(window.currentPane(), index);
        const QString path = QDir::current().filePath(
            QStringLiteral("screenshot-settings-%1.png").arg(names[index]));
        QVERIFY(window.grab().save(path));
        qInfo("saved %s", qPrintable(path));
    }
}

QTEST_MAIN(TestSettingsWindow)
#include "tst_settingswindow.moc"
