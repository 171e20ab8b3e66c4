#include "Orvane/platform/LoginItem.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>

LoginItem::LoginItem(QString autostartDir, QString executable)
    : autostartDir_(std::move(autostartDir))
    , executable_(std::move(executable)) {}

LoginItem& LoginItem::shared() {
    static LoginItem item(defaultAutostartDir(), QCoreApplication::applicationFilePath());
    return item;
}

QString LoginItem::defaultAutostartDir() {
    // GenericConfigLocation is $XDG_CONFIG_HOME, else ~/.config
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/autostart");
}

QString LoginItem::entryPath() const {
    return autostartDir_ + u'/' + QLatin1String(desktopId);
}

bool LoginItem::isEnabled() const {
    QFile entry(entryPath());
    if (!entry.open(QIODevice::ReadOnly))
        return false;
    // an entry the user switched off in the desktop's own startup settings is not on
    const QByteArray text = entry.readAll();
    return !text.contains("\nHidden=true") && !text.contains("\nX-GNOME-Autostart-enabled=false");
}

std::optional<QString> LoginItem::setEnabled(bool enabled) {
    if (!enabled) {
        QFile entry(entryPath());
        if (entry.exists() && !entry.remove())
            return QCoreApplication::translate("LoginItem", "Could not remove %1: %2")
                .arg(entryPath(), entry.errorString());
        return std::nullopt;
    }
    if (!QDir().mkpath(autostartDir_))
        return QCoreApplication::translate("LoginItem", "Could not create %1").arg(autostartDir_);
    QSaveFile entry(entryPath());
    if (!entry.open(QIODevice::WriteOnly) || entry.write(entryText(executable_).toUtf8()) < 0 ||
        !entry.commit())
        return QCoreApplication::translate("LoginItem", "Could not write %1: %2")
            .arg(entryPath(), entry.errorString());
    return std::nullopt;
}

QString LoginItem::entryText(const QString& executable) {
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Orvane\n"
                          "Comment=Find and switch between your open browser tabs\n"
                          "Exec=%1\n"
                          "Icon=orvane\n"
                          "Terminal=false\n"
                          "X-GNOME-Autostart-enabled=true\n")
        .arg(execValue(executable));
}

QString LoginItem::execValue(const QString& executable) {
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    bool needsQuotes = false;
    for (QChar c : executable)
        needsQuotes = needsQuotes || reserved.contains(c);
    QString argument;
    for (QChar c : executable) {
        if (c == u'%')
            argument += QStringLiteral("%%"); // '%' starts a field code
        else if (needsQuotes && (c == u'"' || c == u'`' || c == u'$' || c == u'\\'))
            argument += u'\\' + QString(c);
        else
            argument += c;
    }
    if (needsQuotes)
        argument = u'"' + argument + u'"';
    // the key's value is itself a string with escapes: every backslash is written twice
    argument.replace(u'\\', QStringLiteral("\\\\"));
    argument.replace(u'\n', QStringLiteral("\\n"));
    argument.replace(u'\t', QStringLiteral("\\t"));
    return argument;
}
