#pragma once

#include <QString>

#include <optional>

// Launch at login through an XDG autostart entry: a desktop entry in
// $XDG_CONFIG_HOME/autostart (~/.config/autostart) that the session starts at login. The entry
// itself is the state: present means on. It is written to a temporary file and renamed into
// place, so the session never reads half an entry.
class LoginItem {
public:
    // The desktop id of the entry, the same as the application's own desktop entry.
    static constexpr const char* desktopId = "orvane.desktop";

    // `autostartDir` holds the entry; `executable` is the program it starts.
    LoginItem(QString autostartDir, QString executable);

    // For the user's session: the autostart directory and this program.
    static LoginItem& shared();
    static QString defaultAutostartDir();

    bool isEnabled() const;
    // Writes or removes the entry; the reason when that failed (the state is then unchanged).
    std::optional<QString> setEnabled(bool enabled);

    QString entryPath() const;
    static QString entryText(const QString& executable);
    // One program path as an Exec key's value carries it (quoting and escapes of the desktop
    // entry format), so paths with blanks, quotes or '%' start the right program.
    static QString execValue(const QString& executable);

private:
    QString autostartDir_;
    QString executable_;
};
