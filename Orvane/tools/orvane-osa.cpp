// orvane-osa: runs a script the way the executor's runner does, from the command line.
//   orvane-osa [--fixture FILE] [--state-out FILE] (-e LINE … | SCRIPT-FILE | -)
// Prints the result and a line feed (nothing without a result) and exits 0; a syntax or
// run-time error prints "execution error: <message> (<number>)" on standard error and exits 1;
// bad arguments or an unreadable fixture print one usage line and exit 2.
// Without --fixture the script talks to the real system: the running Chromium-family browsers
// (through their DevTools endpoints) and System Events.
#include "Orvane/model/BrowserDefinition.h"
#include "Orvane/platform/apps/ApplicationRegistry.h"
#include "Orvane/platform/devtools/LinuxScriptRunner.h"
#include "Orvane/platform/osa/OsaScriptRunner.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>

#include <cstdio>
#include <optional>

namespace {
const char* const kUsage =
    "usage: orvane-osa [--fixture FILE] [--state-out FILE] (-e LINE ... | SCRIPT-FILE | -)";

void writeTo(FILE* stream, const QString& text) {
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

int usageError(const QString& problem) {
    writeTo(stderr, QStringLiteral("orvane-osa: %1 (%2)\n").arg(problem, QLatin1String(kUsage)));
    return 2;
}

struct Arguments {
    std::optional<QString> fixture;
    std::optional<QString> stateOut;
    QStringList lines;                 // -e
    std::optional<QString> scriptFile; // a path, or "-" for standard input
};

// Fills `arguments`; answers the problem when the command line is wrong.
std::optional<QString> parseArguments(const QStringList& args, Arguments& arguments) {
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString& arg = args[i];
        const auto value = [&]() -> std::optional<QString> {
            if (i + 1 >= args.size())
                return std::nullopt;
            return args[++i];
        };
        if (arg == u"--fixture" || arg == u"--state-out" || arg == u"-e") {
            const auto v = value();
            if (!v)
                return QStringLiteral("%1 needs a value").arg(arg);
            if (arg == u"--fixture")
                arguments.fixture = *v;
            else if (arg == u"--state-out")
                arguments.stateOut = *v;
            else
                arguments.lines << *v;
        } else if (arg != u"-" && arg.startsWith(u'-')) {
            return QStringLiteral("unknown option %1").arg(arg);
        } else if (arguments.scriptFile) {
            return QStringLiteral("only one script file may be given");
        } else {
            arguments.scriptFile = arg;
        }
    }
    if (arguments.scriptFile && !arguments.lines.isEmpty())
        return QStringLiteral("give either -e lines or a script file, not both");
    if (!arguments.scriptFile && arguments.lines.isEmpty())
        return QStringLiteral("no script given");
    return std::nullopt;
}

std::optional<QString> readScript(const Arguments& arguments, QString* problem) {
    if (!arguments.lines.isEmpty())
        return arguments.lines.join(u'\n');
    QFile file;
    const bool opened = *arguments.scriptFile == u"-" ? file.open(stdin, QIODevice::ReadOnly)
                                                      : (file.setFileName(*arguments.scriptFile),
                                                         file.open(QIODevice::ReadOnly));
    if (!opened) {
        *problem = QStringLiteral("cannot read %1").arg(*arguments.scriptFile);
        return std::nullopt;
    }
    return QString::fromUtf8(file.readAll());
}
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Arguments arguments;
    if (const auto problem = parseArguments(app.arguments(), arguments))
        return usageError(*problem);
    QString problem;
    const std::optional<QString> source = readScript(arguments, &problem);
    if (!source)
        return usageError(problem);
    std::shared_ptr<ApplicationRegistry> world;
    std::unique_ptr<ScriptRunner> runner;
    if (arguments.fixture) {
        world = ApplicationRegistry::fromFixtureFile(*arguments.fixture, &problem);
        if (!world)
            return usageError(problem);
        runner = std::make_unique<OsaScriptRunner>(world);
    } else {
        if (arguments.stateOut)
            return usageError(QStringLiteral("--state-out needs --fixture"));
        runner = std::make_unique<LinuxScriptRunner>(LinuxScriptRunner::catalogueBrowsers());
    }
    const ScriptRunOutcome outcome = runner->run(*source);
    int status = 0;
    if (outcome.status == ScriptRunOutcome::Status::completed) {
        if (outcome.text)
            writeTo(stdout, *outcome.text + u'\n');
    } else {
        writeTo(stderr, QStringLiteral("execution error: %1 (%2)\n")
                            .arg(outcome.errorMessage.value_or(QString()))
                            .arg(outcome.errorNumber));
        status = 1;
    }
    if (arguments.stateOut && world && !world->writeFixtureFile(*arguments.stateOut, &problem))
        return usageError(problem);
    return status;
}
