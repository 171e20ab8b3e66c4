#pragma once

#include "Orvane/model/BrowserDefinition.h"

#include <QList>
#include <QWidget>

#include <functional>

class AutomationManager;
class BrowserPermissionRow;
class QClipboard;
class QLabel;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;
class Workspace;

// The installed browsers and whether Orvane may read their tabs, each with "Request" until it
// may. Onboarding page 2, and the "Browsers" pane of the settings window. Re-detects the
// installed browsers each time it is shown and re-reads the statuses whenever Orvane becomes
// the active application again (the user comes back from the browser).
class BrowserPermissionsView final : public QWidget {
    Q_OBJECT
public:
    struct Use {
        bool isStandalone;
        bool showsPrimaryAction;
        bool showsSettingsHint;
    };
    static constexpr Use onboardingUse{false, true, true};
    static constexpr Use settingsPaneUse{true, false, false};

    BrowserPermissionsView(AutomationManager& automation, const Workspace& workspace,
                           QClipboard& clipboard, Use use, std::function<void()> continueAction,
                           QWidget* parent = nullptr);

    const QList<BrowserDefinition>& installedBrowsers() const { return installedBrowsers_; }
    // False until the first detection has finished.
    bool hasCheckedInstalledBrowsers() const { return checked_; }
    bool allInstalledBrowsersGranted() const;
    QList<BrowserPermissionRow*> rows() const { return rows_; }
    // The command the reset help offers to copy.
    QString resetCommand() const;

    void refreshInstalledBrowsers();
    void refreshPermissionStatuses();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* buildResetHelp();
    void rebuildRows();
    void refreshStatuses();
    void copy(const QString& text);
    // where the workspace found the browser's desktop entry (empty: nowhere)
    QString desktopEntryOf(const BrowserDefinition& browser) const;

    AutomationManager& automation_;
    const Workspace& workspace_;
    QClipboard& clipboard_;
    Use use_;
    QList<BrowserDefinition> installedBrowsers_;
    bool checked_ = false;

    QWidget* checking_;
    QLabel* noneFound_;
    QLabel* listHeading_;
    QScrollArea* list_;
    QVBoxLayout* rowsLayout_;
    QList<BrowserPermissionRow*> rows_;
    QLabel* resetCommandText_ = nullptr;
    QPushButton* primary_ = nullptr;
};
