#include "Orvane/app/AppWindows.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

// Plain stand-ins for the screens of the user-interface layer, with their titles and buttons.
namespace {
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

QWidget* plainPanelContent() {
    auto* content = new QWidget;
    content->setMinimumSize(800, 600);
    auto* layout = new QVBoxLayout(content);
    auto* search = new QLineEdit;
    search->setPlaceholderText(QStringLiteral("Search tabs"));
    layout->addWidget(search);
    layout->addStretch();
    return content;
}
} // namespace

AppWindows AppWindows::standard() {
    AppWindows windows;
    windows.makePanelContent = [](BrowserTabsManager&, UserDefaults&, PanelCommands) {
        return plainPanelContent();
    };
    windows.makeSettingsWindow = [] {
        QWidget* window = plainPage(QStringLiteral("General · Browsers · AI Agent"), {});
        window->setWindowTitle(QStringLiteral("Settings"));
        window->resize(620, 420);
        return window;
    };
    windows.showSettingsWindow = [](QWidget* window) {
        window->show();
        window->raise();
        window->activateWindow();
    };
    windows.makeOnboarding = [](std::function<void()> requestAccess,
                                std::function<void()> complete) {
        return plainPage(QStringLiteral("Welcome to Orvane"),
                         {{QStringLiteral("Request Access"), std::move(requestAccess)},
                          {QStringLiteral("Finish Setup"), std::move(complete)}});
    };
    windows.makeAccessibilityPermission = [](std::function<void()> request,
                                             std::function<void()> continueAction) {
        return plainPage(QStringLiteral("Accessibility Access Required"),
                         {{QStringLiteral("Request Access"), std::move(request)},
                          {QStringLiteral("Next"), std::move(continueAction)},
                          {QStringLiteral("Quit"), [] { QCoreApplication::quit(); }}});
    };
    return windows;
}
