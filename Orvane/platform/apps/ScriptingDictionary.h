#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

// The terms an application adds to the language inside a `tell` to it: classes (singular and
// plural), properties (possibly several words) and commands. The parser reads them; the
// application itself decides what they do.
class ScriptingDictionary {
public:
    struct ClassTerm {
        QString singular;
        QString plural;
    };
    enum class TermKind { none, className, plural, property, command };
    struct Match {
        TermKind kind = TermKind::none;
        QString term; // the class's singular, the property or the command
        int words = 0;
    };

    ScriptingDictionary(QString name, QList<ClassTerm> classes, QStringList properties,
                        QStringList commands);

    // Browsers with Chromium's windows and tabs (numeric ids, `active tab index`).
    static const ScriptingDictionary& chromium();
    // Browsers with WebKit's windows and tabs (`current tab`, tabs without ids).
    static const ScriptingDictionary& webkit();
    // Arc: windows with spaces, text ids.
    static const ScriptingDictionary& arc();
    // System Events: processes, their windows, accessibility attributes and actions.
    static const ScriptingDictionary& systemEvents();
    // The union of the above, for a `tell` to an application that is not registered: such a
    // script still compiles and fails with "Application isn’t running." when it runs.
    static const ScriptingDictionary& anyApplication();

    QString name() const { return name_; }
    // The longest term formed by the first words of `lowerWords` (lower-case words).
    Match match(const QStringList& lowerWords) const;
    QList<ClassTerm> classes() const { return classes_; }
    QStringList properties() const { return properties_; }
    QStringList commands() const { return commands_; }

private:
    QString name_;
    QList<ClassTerm> classes_;
    QStringList properties_;
    QStringList commands_;
    QHash<QString, Match> terms_; // lower-case term text -> match
    int longest_ = 1;
};
