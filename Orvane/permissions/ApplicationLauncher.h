#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

// Starts an installed application in the background (not brought to the front).
class ApplicationLauncher {
public:
    virtual ~ApplicationLauncher() = default;

    // `location` as Workspace::urlForApplication answers it. The failure's description, or none
    // once the application was started.
    virtual std::optional<QString> launch(const QString& location) = 0;

    // Starts the command of an XDG desktop entry.
    static std::shared_ptr<ApplicationLauncher> system();

    // The program and arguments of a desktop entry's Exec value, with its quoting undone and
    // its field codes (%u, %F, …) dropped; empty when the value cannot be read.
    static QStringList execArguments(const QString& exec);
};
