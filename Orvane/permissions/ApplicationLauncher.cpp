#include "Orvane/permissions/ApplicationLauncher.h"

#include "Orvane/platform/LinuxWorkspace.h"

#include <QProcess>
#include <QProcessEnvironment>

namespace {
// A field code stands for files, URLs or the entry's own details: none applies to a launch
// without documents, so each is dropped ("%%" is a percent sign).
QString withoutFieldCodes(const QString& argument) {
    QString result;
    for (qsizetype i = 0; i < argument.size(); ++i) {
        if (argument[i] == u'%' && i + 1 < argument.size()) {
            if (argument[i + 1] == u'%')
                result += u'%';
            ++i;
            continue;
        }
        result += argument[i];
    }
    return result;
}

class DesktopEntryLauncher final : public ApplicationLauncher {
public:
    std::optional<QString> launch(const QString& location) override {
        const QStringList arguments =
            execArguments(desktopEntryValue(location, QStringLiteral("Exec")));
        if (arguments.isEmpty())
            return QStringLiteral("%1 has no command to start").arg(location);
        QProcess process;
        process.setProgram(arguments.first());
        process.setArguments(arguments.mid(1));
        // without a startup id the window manager has no reason to raise the new window
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("DESKTOP_STARTUP_ID"));
        environment.remove(QStringLiteral("XDG_ACTIVATION_TOKEN"));
        process.setProcessEnvironment(environment);
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
        if (!process.startDetached())
            return process.errorString();
        return std::nullopt;
    }
};
} // namespace

std::shared_ptr<ApplicationLauncher> ApplicationLauncher::system() {
    return std::make_shared<DesktopEntryLauncher>();
}

QStringList ApplicationLauncher::execArguments(const QString& exec) {
    QStringList arguments;
    QString current;
    bool inArgument = false;
    bool quoted = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec[i];
        if (quoted) {
            if (c == u'\\' && i + 1 < exec.size()) {
                current += exec[++i];
            } else if (c == u'"') {
                quoted = false;
            } else {
                current += c;
            }
        } else if (c == u'"') {
            quoted = true;
            inArgument = true;
        } else if (c == u' ' || c == u'\t') {
            if (inArgument)
                arguments.append(withoutFieldCodes(current));
            current.clear();
            inArgument = false;
        } else {
            current += c;
            inArgument = true;
        }
    }
    if (quoted)
        return {}; // an unterminated quote: the entry is broken
    if (inArgument)
        arguments.append(withoutFieldCodes(current));
    arguments.removeAll(QString()); // arguments that were only a field code
    return arguments;
}
