#pragma once

#include "Orvane/ui/onboarding/ShortcutRecorder.h"

#include <QList>
#include <QWidget>

class AutomationManager;
class LoginItem;
class MCPServerController;
class MCPTokenStore;
class QClipboard;
class Workspace;
class QButtonGroup;
class QHBoxLayout;
class QStackedWidget;
class UserDefaults;

// The settings window: "General", "Browsers" and "AI Agent" panes under a pane switcher, above
// other windows. Created once and kept; closing it only hides it.
class SettingsWindow : public QWidget {
    Q_OBJECT
public:
    enum Pane { general = 0, browsers = 1, agents = 2 };

    // What the panes work on; shared() gives the process-wide ones.
    struct Collaborators {
        UserDefaults& defaults;
        ShortcutRecorder::Backend hotkey;
        LoginItem& loginItem;
        AutomationManager& automation;
        const Workspace& workspace;
        MCPTokenStore& tokens;
        MCPServerController& controller;
        QClipboard& clipboard;

        static Collaborators shared();
    };

    // Uses the shared instances.
    explicit SettingsWindow(QWidget* parent = nullptr);
    explicit SettingsWindow(Collaborators collaborators, QWidget* parent = nullptr);

    // Shows the window in front with the pane at `index`; -1 keeps the pane last shown.
    void showPane(int index = -1);
    int currentPane() const;
    QStringList paneTitles() const;
    QWidget* pane(int index) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void addPane(const QString& title, const QString& symbol, QWidget* content);
    void switchTo(int index);
    void fitToPane();

    QButtonGroup* switcher_;
    QHBoxLayout* switcherRow_ = nullptr;
    QStackedWidget* panes_;
    QList<QString> titles_;
};
