#include "Orvane/platform/apps/ScriptingDictionary.h"

#include <QSet>

ScriptingDictionary::ScriptingDictionary(QString name, QList<ClassTerm> classes,
                                         QStringList properties, QStringList commands)
    : name_(std::move(name))
    , classes_(std::move(classes))
    , properties_(std::move(properties))
    , commands_(std::move(commands)) {
    auto add = [this](const QString& text, TermKind kind, const QString& term) {
        const QString key = text.toLower();
        terms_.insert(key, Match{kind, term, int(key.count(QLatin1Char(' ')) + 1)});
        longest_ = std::max(longest_, int(key.count(QLatin1Char(' ')) + 1));
    };
    for (const QString& command : commands_)
        add(command, TermKind::command, command);
    for (const QString& property : properties_)
        add(property, TermKind::property, property);
    for (const ClassTerm& cls : classes_) {
        add(cls.plural, TermKind::plural, cls.singular);
        add(cls.singular, TermKind::className, cls.singular);
    }
}

ScriptingDictionary::Match ScriptingDictionary::match(const QStringList& lowerWords) const {
    for (int n = std::min<int>(longest_, int(lowerWords.size())); n >= 1; --n) {
        const QString key = lowerWords.mid(0, n).join(QLatin1Char(' '));
        const auto it = terms_.constFind(key);
        if (it != terms_.constEnd())
            return *it;
    }
    return {};
}

const ScriptingDictionary& ScriptingDictionary::chromium() {
    static const ScriptingDictionary dictionary(
        QStringLiteral("chromium"), {{"window", "windows"}, {"tab", "tabs"}},
        {"name", "id", "index", "visible", "miniaturized", "active tab index", "active tab",
         "title", "URL", "frontmost"},
        {"close", "activate"});
    return dictionary;
}

const ScriptingDictionary& ScriptingDictionary::webkit() {
    static const ScriptingDictionary dictionary(
        QStringLiteral("webkit"), {{"window", "windows"}, {"tab", "tabs"}},
        {"name", "id", "index", "visible", "miniaturized", "current tab", "URL", "frontmost"},
        {"close", "activate"});
    return dictionary;
}

const ScriptingDictionary& ScriptingDictionary::arc() {
    static const ScriptingDictionary dictionary(
        QStringLiteral("arc"), {{"window", "windows"}, {"space", "spaces"}, {"tab", "tabs"}},
        {"name", "id", "index", "active space", "title", "URL", "location", "frontmost"},
        {"focus", "select", "close", "activate"});
    return dictionary;
}

const ScriptingDictionary& ScriptingDictionary::systemEvents() {
    static const ScriptingDictionary dictionary(QStringLiteral("system events"),
                                                {{"process", "processes"},
                                                 {"window", "windows"},
                                                 {"attribute", "attributes"},
                                                 {"action", "actions"}},
                                                {"name", "value", "frontmost"}, {"perform"});
    return dictionary;
}

const ScriptingDictionary& ScriptingDictionary::anyApplication() {
    static const ScriptingDictionary dictionary = [] {
        QList<ClassTerm> classes;
        QStringList properties;
        QStringList commands;
        QSet<QString> seen;
        for (const ScriptingDictionary* d : {&chromium(), &webkit(), &arc(), &systemEvents()}) {
            for (const ClassTerm& cls : d->classes()) {
                if (!seen.contains(cls.singular)) {
                    seen.insert(cls.singular);
                    classes << cls;
                }
            }
            for (const QString& p : d->properties()) {
                if (!properties.contains(p))
                    properties << p;
            }
            for (const QString& c : d->commands()) {
                if (!commands.contains(c))
                    commands << c;
            }
        }
        return ScriptingDictionary(QStringLiteral("any application"), classes, properties,
                                   commands);
    }();
    return dictionary;
}
