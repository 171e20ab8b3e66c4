#include "Orvane/app/AppWindows.h"

#include "Orvane/app/AppDelegate.h"
#include "Orvane/platform/GlobalHotkey.h"
#include "Orvane/platform/LoginItem.h"
#include "Orvane/platform/UserDefaults.h"
#include "Orvane/ui/TabListView.h"
#include "Orvane/ui/settings/SettingsWindow.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// The shortcut recorder works on the hotkey facility: a shortcut another program holds is
// refused and the old one kept.
ShortcutRecorder::Backend recorderBackend(GlobalHotkey& hotkeys) {
    const QString name = QString::fromLatin1(AppDelegate::hotkeyName);
    ShortcutRecorder::Backend backend;
    backend.current = [&hotkeys, name] {
        const auto shortcut = hotkeys.shortcut(name);
        return shortcut ? QKeySequence(*shortcut) : QKeySequence();
    };
    backend.setShortcut = [&hotkeys, name](const QKeySequence& shortcut) -> std::optional<QString> {
        const auto previous = hotkeys.shortcut(name);
        hotkeys.setShortcut(name, shortcut.isEmpty() ? std::nullopt : std::optional(shortcut[0]));
        if (hotkeys.availability(name) != GlobalHotkey::Availability::inUse)
            return std::nullopt;
        hotkeys.setShortcut(name, previous);
        return QStringLiteral("%1 is in use by another program")
            .arg(shortcut.toString(QKeySequence::NativeText));
    };
    return backend;
}

// Plain stand-ins for the onboarding screens until their views have content: their titles and
// buttons.
QWidget* plainPage(const QString& heading,
                   const QList<std::pair<QString, std::function<void()>>>& buttons) {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    auto* title = new QLabel(heading);
    title->setAlignment(Qt::AlignCenter);
    layout->addStretch();
    layout->addWidget(title);
    auto* row = new QHBoxLayout;
    row->addStretch();
    for (const auto& [label, action] : buttons) {
        auto* button = new QPushButton(label);
        QObject::connect(button, &QPushButton::clicked, page, action);
        row->addWidget(button);
    }
    row->addStretch();
    layout->addLayout(row);
    layout->addStretch();
    return page;
}
} // namespace

AppWindows AppWindows::standard() {
    AppWindows windows;
    windows.makePanelContent = [](BrowserTabsManager& manager, UserDefaults& defaults,
                                  PanelMenuActions actions, std::shared_ptr<Clock> clock) {
        return new TabListView(manager, defaults, std::move(actions), std::move(clock));
    };
    windows.makeSettingsWindow = [] {
        return new SettingsWindow(SettingsWindow::Collaborators{
            UserDefaults::shared(), recorderBackend(GlobalHotkey::shared()), LoginItem::shared()});
    };
    windows.showSettingsWindow = [](QWidget* window) {
        static_cast<SettingsWindow*>(window)->showPane();
    };
    windows.makeOnboarding = [](AccessibilityManager&, std::function<void()> requestAccess,
                                std::function<void()> complete) {
        return plainPage(QStringLiteral("Welcome to Orvane"),
                         {{QStringLiteral("Request Access"), std::move(requestAccess)},
                          {QStringLiteral("Finish Setup"), std::move(complete)}});
    };
    windows.makeAccessibilityPermission = [](AccessibilityManager&, std::function<void()> request,
                                             std::function<void()> continueAction) {
        return plainPage(QStringLiteral("Accessibility Access Required"),
                         {{QStringLiteral("Request Access"), std::move(request)},
                          {QStringLiteral("Next"), std::move(continueAction)},
                          {QStringLiteral("Quit"), [] { QCoreApplication::quit(); }}});
    };
    return windows;
}
