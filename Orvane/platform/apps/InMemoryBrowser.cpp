#include "Orvane/platform/apps/InMemoryBrowser.h"

#include <QJsonArray>

#include <algorithm>

namespace {
bool isChromium(InMemoryBrowser::Dictionary d) {
    return d == InMemoryBrowser::Dictionary::chromium;
}

// Keeps a 1-based selection within 1…count after tabs came or went.
int clampIndex(int index, qsizetype count) {
    if (count <= 0)
        return 1;
    return int(std::clamp<qsizetype>(index, 1, count));
}

// After removing position `removed` (1-based), where the selection ends up.
int indexAfterRemoval(int selected, int removed, qsizetype remaining) {
    if (removed < selected)
        --selected;
    return clampIndex(selected, remaining);
}

class FixtureReader {
public:
    explicit FixtureReader(QString* error)
        : error_(error) {}

    bool failed() const { return failed_; }

    void fail(const QString& message) {
        if (!failed_ && error_)
            *error_ = message;
        failed_ = true;
    }

    bool boolean(const QJsonObject& o, const char* key, bool fallback, const QString& where) {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isUndefined())
            return fallback;
        if (!v.isBool())
            fail(QStringLiteral("%1: \"%2\" must be true or false").arg(where, key));
        return v.toBool();
    }

    qint64 integer(const QJsonObject& o, const char* key, std::optional<qint64> fallback,
                   const QString& where) {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isUndefined() && fallback)
            return *fallback;
        if (!v.isDouble() || v.toDouble() != double(v.toInteger()))
            fail(QStringLiteral("%1: \"%2\" must be an integer").arg(where, key));
        return v.toInteger();
    }

    double number(const QJsonObject& o, const char* key, double fallback, const QString& where) {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isUndefined())
            return fallback;
        if (!v.isDouble() || v.toDouble() < 0)
            fail(QStringLiteral("%1: \"%2\" must be a number of seconds").arg(where, key));
        return v.toDouble();
    }

    QString text(const QJsonObject& o, const char* key, std::optional<QString> fallback,
                 const QString& where) {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isUndefined() && fallback)
            return *fallback;
        if (!v.isString())
            fail(QStringLiteral("%1: \"%2\" must be text").arg(where, key));
        return v.toString();
    }

    std::optional<QString> url(const QJsonObject& o, const QString& where) {
        const QJsonValue v = o.value(QLatin1String("url"));
        if (v.isNull())
            return std::nullopt;
        if (v.isUndefined())
            return QString();
        if (!v.isString())
            fail(QStringLiteral("%1: \"url\" must be text or null").arg(where));
        return v.toString();
    }

    QJsonArray array(const QJsonObject& o, const char* key, const QString& where) {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isUndefined())
            return {};
        if (!v.isArray())
            fail(QStringLiteral("%1: \"%2\" must be an array").arg(where, key));
        return v.toArray();
    }

    QJsonObject object(const QJsonValue& v, const QString& where) {
        if (!v.isObject())
            fail(QStringLiteral("%1 must be an object").arg(where));
        return v.toObject();
    }

private:
    QString* error_;
    bool failed_ = false;
};

QJsonValue urlToJson(const std::optional<QString>& url) {
    return url ? QJsonValue(*url) : QJsonValue(QJsonValue::Null);
}
} // namespace

InMemoryBrowser::InMemoryBrowser(QString name, Dictionary dictionary, QList<Window> windows)
    : name_(std::move(name))
    , kind_(dictionary)
    , windows_(std::move(windows)) {}

std::optional<InMemoryBrowser::Dictionary> InMemoryBrowser::dictionaryNamed(const QString& name) {
    if (name == u"chromium")
        return Dictionary::chromium;
    if (name == u"webkit")
        return Dictionary::webkit;
    if (name == u"arc")
        return Dictionary::arc;
    return std::nullopt;
}

QString InMemoryBrowser::dictionaryName(Dictionary dictionary) {
    switch (dictionary) {
    case Dictionary::chromium:
        return QStringLiteral("chromium");
    case Dictionary::webkit:
        return QStringLiteral("webkit");
    case Dictionary::arc:
        return QStringLiteral("arc");
    }
    return {};
}

std::shared_ptr<InMemoryBrowser> InMemoryBrowser::fromFixture(const QJsonObject& app,
                                                              QString* error) {
    FixtureReader read(error);
    const QString name = read.text(app, "name", std::nullopt, QStringLiteral("application"));
    const QString where = QStringLiteral("application \"%1\"").arg(name);
    const auto kind = dictionaryNamed(read.text(app, "dictionary", std::nullopt, where));
    if (read.failed())
        return nullptr;
    if (!kind) {
        read.fail(where + QStringLiteral(": \"dictionary\" must be chromium, webkit or arc"));
        return nullptr;
    }
    QList<Window> windows;
    const QJsonArray windowArray = read.array(app, "windows", where);
    for (qsizetype w = 0; w < windowArray.size(); ++w) {
        const QString at = QStringLiteral("%1 window %2").arg(where).arg(w + 1);
        const QJsonObject o = read.object(windowArray[w], at);
        Window window;
        if (*kind == Dictionary::arc) {
            window.textId = read.text(o, "id", std::nullopt, at);
            window.name = read.text(o, "name", QString(), at);
            window.activeSpaceIndex = int(read.integer(o, "activeSpaceIndex", 1, at));
            const QJsonArray spaces = read.array(o, "spaces", at);
            for (qsizetype s = 0; s < spaces.size(); ++s) {
                const QString sat = QStringLiteral("%1 space %2").arg(at).arg(s + 1);
                const QJsonObject so = read.object(spaces[s], sat);
                Space space;
                space.id = read.text(so, "id", std::nullopt, sat);
                space.title = read.text(so, "title", QString(), sat);
                space.activeTabIndex = int(read.integer(so, "activeTabIndex", 1, sat));
                const QJsonArray tabs = read.array(so, "tabs", sat);
                for (qsizetype t = 0; t < tabs.size(); ++t) {
                    const QString tat = QStringLiteral("%1 tab %2").arg(sat).arg(t + 1);
                    const QJsonObject to = read.object(tabs[t], tat);
                    Tab tab;
                    tab.textId = read.text(to, "id", std::nullopt, tat);
                    tab.title = read.text(to, "title", QString(), tat);
                    tab.url = read.url(to, tat);
                    tab.location = read.text(to, "location", QStringLiteral("unpinned"), tat);
                    space.tabs << tab;
                }
                window.spaces << space;
            }
        } else {
            window.id = read.integer(o, "id", std::nullopt, at);
            window.activeTabIndex = int(
                read.integer(o, isChromium(*kind) ? "activeTabIndex" : "currentTabIndex", 1, at));
            const QJsonArray tabs = read.array(o, "tabs", at);
            for (qsizetype t = 0; t < tabs.size(); ++t) {
                const QString tat = QStringLiteral("%1 tab %2").arg(at).arg(t + 1);
                const QJsonObject to = read.object(tabs[t], tat);
                Tab tab;
                if (isChromium(*kind)) {
                    tab.id = read.integer(to, "id", std::nullopt, tat);
                    tab.title = read.text(to, "title", QString(), tat);
                } else {
                    tab.title = read.text(to, "name", QString(), tat);
                }
                tab.url = read.url(to, tat);
                window.tabs << tab;
            }
        }
        window.visible = read.boolean(o, "visible", true, at);
        window.miniaturized = read.boolean(o, "miniaturized", false, at);
        window.readError = read.boolean(o, "readError", false, at);
        windows << window;
    }
    auto browser = std::make_shared<InMemoryBrowser>(name, *kind, windows);
    browser->running_ = read.boolean(app, "running", true, where);
    browser->frontmost_ = read.boolean(app, "frontmost", false, where);
    browser->delaySeconds_ = read.number(app, "delaySeconds", 0, where);
    if (read.failed())
        return nullptr;
    return browser;
}

QJsonObject InMemoryBrowser::toFixture() const {
    std::lock_guard guard(stateMutex());
    QJsonArray windowArray;
    for (const Window& window : windows_) {
        QJsonObject o;
        o.insert("visible", window.visible);
        o.insert("miniaturized", window.miniaturized);
        o.insert("readError", window.readError);
        if (kind_ == Dictionary::arc) {
            o.insert("id", window.textId);
            o.insert("name", window.name);
            o.insert("activeSpaceIndex", window.activeSpaceIndex);
            QJsonArray spaces;
            for (const Space& space : window.spaces) {
                QJsonArray tabs;
                for (const Tab& tab : space.tabs) {
                    tabs.append(QJsonObject{{"id", tab.textId},
                                            {"title", tab.title},
                                            {"url", urlToJson(tab.url)},
                                            {"location", tab.location}});
                }
                spaces.append(QJsonObject{{"id", space.id},
                                          {"title", space.title},
                                          {"activeTabIndex", space.activeTabIndex},
                                          {"tabs", tabs}});
            }
            o.insert("spaces", spaces);
        } else {
            o.insert("id", window.id);
            o.insert(isChromium(kind_) ? "activeTabIndex" : "currentTabIndex",
                     window.activeTabIndex);
            QJsonArray tabs;
            for (const Tab& tab : window.tabs) {
                if (isChromium(kind_)) {
                    tabs.append(QJsonObject{
                        {"id", tab.id}, {"title", tab.title}, {"url", urlToJson(tab.url)}});
                } else {
                    tabs.append(QJsonObject{{"name", tab.title}, {"url", urlToJson(tab.url)}});
                }
            }
            o.insert("tabs", tabs);
        }
        windowArray.append(o);
    }
    return QJsonObject{
        {"name", name_},           {"dictionary", dictionaryName(kind_)}, {"running", running_},
        {"frontmost", frontmost_}, {"delaySeconds", delaySeconds_},       {"windows", windowArray}};
}

const ScriptingDictionary& InMemoryBrowser::dictionary() const {
    switch (kind_) {
    case Dictionary::chromium:
        return ScriptingDictionary::chromium();
    case Dictionary::webkit:
        return ScriptingDictionary::webkit();
    case Dictionary::arc:
        break;
    }
    return ScriptingDictionary::arc();
}

bool InMemoryBrowser::isRunning() const {
    std::lock_guard guard(stateMutex());
    return running_;
}

ScriptReply InMemoryBrowser::perform(const QString& command,
                                     const std::optional<ObjectReference>& direct) {
    ScriptReply reply = ObjectTreeApplication::perform(command, direct);
    std::function<void(const QString&)> observer;
    {
        std::lock_guard guard(stateMutex());
        if (activatedInRequest_)
            observer = activationObserver_;
        activatedInRequest_ = false;
    }
    // other browsers are told outside this one's lock
    if (observer)
        observer(name_);
    return reply;
}

QList<InMemoryBrowser::Window> InMemoryBrowser::windows() const {
    std::lock_guard guard(stateMutex());
    return windows_;
}

void InMemoryBrowser::setWindows(QList<Window> windows) {
    std::lock_guard guard(stateMutex());
    windows_ = std::move(windows);
}

void InMemoryBrowser::update(const std::function<void(QList<Window>&)>& change) {
    std::lock_guard guard(stateMutex());
    change(windows_);
}

void InMemoryBrowser::setRunning(bool running) {
    std::lock_guard guard(stateMutex());
    running_ = running;
}

double InMemoryBrowser::delaySeconds() const {
    std::lock_guard guard(stateMutex());
    return delaySeconds_;
}

void InMemoryBrowser::setDelaySeconds(double seconds) {
    std::lock_guard guard(stateMutex());
    delaySeconds_ = seconds;
}

bool InMemoryBrowser::isFrontmost() const {
    std::lock_guard guard(stateMutex());
    return frontmost_;
}

void InMemoryBrowser::setFrontmost(bool frontmost) {
    std::lock_guard guard(stateMutex());
    frontmost_ = frontmost;
}

void InMemoryBrowser::closeTab(int windowIndex, int tabIndex) {
    update([&](QList<Window>& windows) {
        Window& window = windows[windowIndex - 1];
        window.tabs.removeAt(tabIndex - 1);
        window.activeTabIndex =
            indexAfterRemoval(window.activeTabIndex, tabIndex, window.tabs.size());
    });
}

void InMemoryBrowser::navigateTab(int windowIndex, int tabIndex, const QString& url) {
    update([&](QList<Window>& windows) { windows[windowIndex - 1].tabs[tabIndex - 1].url = url; });
}

void InMemoryBrowser::moveTab(int windowIndex, int fromIndex, int toIndex) {
    update([&](QList<Window>& windows) {
        windows[windowIndex - 1].tabs.move(fromIndex - 1, toIndex - 1);
    });
}

void InMemoryBrowser::setReadError(int windowIndex, bool readError) {
    update([&](QList<Window>& windows) { windows[windowIndex - 1].readError = readError; });
}

void InMemoryBrowser::setActivationObserver(std::function<void(const QString&)> observer) {
    std::lock_guard guard(stateMutex());
    activationObserver_ = std::move(observer);
}

std::optional<QList<ObjectNode>> InMemoryBrowser::elements(const ObjectNode& container,
                                                           const QString& cls) {
    QList<ObjectNode> nodes;
    switch (container.kind) {
    case applicationNode:
        if (cls != u"window")
            return std::nullopt;
        for (int w = 0; w < windows_.size(); ++w)
            nodes << ObjectNode{windowNode, w};
        return nodes;
    case windowNode: {
        const Window& window = windows_[container.a];
        if (window.readError)
            return std::nullopt;
        if (kind_ != Dictionary::arc) {
            if (cls != u"tab")
                return std::nullopt;
            for (int t = 0; t < window.tabs.size(); ++t)
                nodes << ObjectNode{tabNode, container.a, -1, t};
            return nodes;
        }
        if (cls == u"space") {
            for (int s = 0; s < window.spaces.size(); ++s)
                nodes << ObjectNode{spaceNode, container.a, s};
            return nodes;
        }
        if (cls != u"tab")
            return std::nullopt;
        for (int s = 0; s < window.spaces.size(); ++s) {
            for (int t = 0; t < window.spaces[s].tabs.size(); ++t)
                nodes << ObjectNode{tabNode, container.a, s, t};
        }
        return nodes;
    }
    case spaceNode: {
        if (cls != u"tab" || windows_[container.a].readError)
            return std::nullopt;
        const Space& space = windows_[container.a].spaces[container.b];
        for (int t = 0; t < space.tabs.size(); ++t)
            nodes << ObjectNode{tabNode, container.a, container.b, t};
        return nodes;
    }
    default:
        return std::nullopt;
    }
}

const InMemoryBrowser::Tab& InMemoryBrowser::tabAt(const ObjectNode& node) const {
    const Window& window = windows_[node.a];
    return node.b < 0 ? window.tabs[node.c] : window.spaces[node.b].tabs[node.c];
}

ScriptValue InMemoryBrowser::referenceTo(const ObjectNode& node) const {
    return ScriptValue::reference(ObjectReference{name_, canonicalSteps(node)});
}

std::optional<ScriptValue> InMemoryBrowser::property(const ObjectNode& node, const QString& name) {
    switch (node.kind) {
    case applicationNode:
        if (name == u"name")
            return ScriptValue::text(name_);
        if (name == u"frontmost")
            return ScriptValue::boolean(frontmost_);
        return std::nullopt;
    case windowNode:
        return windowProperty(node.a, name);
    case spaceNode: {
        if (windows_[node.a].readError)
            return std::nullopt;
        const Space& space = windows_[node.a].spaces[node.b];
        if (name == u"id")
            return ScriptValue::text(space.id);
        if (name == u"title")
            return ScriptValue::text(space.title);
        if (name == u"index")
            return ScriptValue::integer(node.b + 1);
        return std::nullopt;
    }
    case tabNode:
        return tabProperty(node, name);
    }
    return std::nullopt;
}

std::optional<ScriptValue> InMemoryBrowser::windowProperty(int w, const QString& name) const {
    const Window& window = windows_[w];
    if (window.readError)
        return std::nullopt;
    if (name == u"index")
        return ScriptValue::integer(w + 1);
    if (kind_ == Dictionary::arc) {
        if (name == u"id")
            return ScriptValue::text(window.textId);
        if (name == u"name")
            return ScriptValue::text(window.name);
        if (name == u"active space") {
            const int s = window.activeSpaceIndex - 1;
            if (s < 0 || s >= window.spaces.size())
                return ScriptValue::missingValue();
            return referenceTo(ObjectNode{spaceNode, w, s});
        }
        return std::nullopt;
    }
    const int active = window.activeTabIndex - 1;
    const bool hasActive = active >= 0 && active < window.tabs.size();
    if (name == u"id")
        return ScriptValue::integer(window.id);
    if (name == u"visible")
        return ScriptValue::boolean(window.visible);
    if (name == u"miniaturized")
        return ScriptValue::boolean(window.miniaturized);
    if (name == u"name")
        return ScriptValue::text(hasActive ? window.tabs[active].title : QString());
    const bool activeTerm = isChromium(kind_) ? name == u"active tab" : name == u"current tab";
    if (activeTerm) {
        if (!hasActive)
            return ScriptValue::missingValue();
        return referenceTo(ObjectNode{tabNode, w, -1, active});
    }
    if (isChromium(kind_) && name == u"active tab index")
        return ScriptValue::integer(window.activeTabIndex);
    return std::nullopt;
}

std::optional<ScriptValue> InMemoryBrowser::tabProperty(const ObjectNode& node,
                                                        const QString& name) const {
    if (windows_[node.a].readError)
        return std::nullopt;
    const Tab& tab = tabAt(node);
    if (name == u"URL")
        return tab.url ? ScriptValue::text(*tab.url) : ScriptValue::missingValue();
    switch (kind_) {
    case Dictionary::chromium:
        if (name == u"id")
            return ScriptValue::integer(tab.id);
        if (name == u"title")
            return ScriptValue::text(tab.title);
        return std::nullopt;
    case Dictionary::webkit:
        if (name == u"name")
            return ScriptValue::text(tab.title);
        if (name == u"index")
            return ScriptValue::integer(node.c + 1);
        return std::nullopt;
    case Dictionary::arc:
        if (name == u"id")
            return ScriptValue::text(tab.textId);
        if (name == u"title")
            return ScriptValue::text(tab.title);
        if (name == u"location")
            return ScriptValue::text(tab.location);
        return std::nullopt;
    }
    return std::nullopt;
}

ObjectTreeApplication::SetResult InMemoryBrowser::setProperty(const ObjectNode& node,
                                                              const QString& name,
                                                              const ScriptValue& value) {
    if (!property(node, name))
        return SetResult::unknownProperty;
    if (node.kind == windowNode)
        return setWindowProperty(node.a, name, value);
    if (node.kind == tabNode && name == u"URL" && value.type() == ScriptValue::Type::text) {
        Window& window = windows_[node.a];
        Tab& tab = node.b < 0 ? window.tabs[node.c] : window.spaces[node.b].tabs[node.c];
        tab.url = value.textValue();
        return SetResult::done;
    }
    return SetResult::cantSet;
}

ObjectTreeApplication::SetResult InMemoryBrowser::setWindowProperty(int w, const QString& name,
                                                                    const ScriptValue& value) {
    Window& window = windows_[w];
    const bool isBool = value.type() == ScriptValue::Type::boolean;
    const bool isInt = value.type() == ScriptValue::Type::integer;
    if (name == u"index") {
        if (!isInt || value.integerValue() < 1 || value.integerValue() > windows_.size())
            return SetResult::cantSet;
        // window order is front to back: moving to index 1 brings the window to the front
        windows_.move(w, int(value.integerValue()) - 1);
        return SetResult::done;
    }
    if (kind_ == Dictionary::arc)
        return SetResult::cantSet;
    if ((name == u"visible" || name == u"miniaturized") && isBool) {
        (name == u"visible" ? window.visible : window.miniaturized) = value.boolValue();
        return SetResult::done;
    }
    if (name == u"active tab index" && isInt) {
        if (value.integerValue() < 1 || value.integerValue() > window.tabs.size())
            return SetResult::cantSet;
        window.activeTabIndex = int(value.integerValue());
        return SetResult::done;
    }
    if (name == u"current tab" && value.type() == ScriptValue::Type::reference) {
        const ObjectNode tab = nodeOf(value); // throws when it is no tab of this browser
        if (tab.kind != tabNode || tab.a != w)
            return SetResult::cantSet;
        window.activeTabIndex = tab.c + 1;
        return SetResult::done;
    }
    return SetResult::cantSet;
}

QList<SpecifierStep> InMemoryBrowser::canonicalSteps(const ObjectNode& node) const {
    QList<SpecifierStep> steps;
    if (node.kind == applicationNode)
        return steps;
    const Window& window = windows_[node.a];
    const bool arc = kind_ == Dictionary::arc;
    steps << SpecifierStep::byId(QStringLiteral("window"), arc ? ScriptValue::text(window.textId)
                                                               : ScriptValue::integer(window.id));
    if (node.kind == spaceNode || (node.kind == tabNode && node.b >= 0)) {
        steps << SpecifierStep::byId(QStringLiteral("space"),
                                     ScriptValue::text(window.spaces[node.b].id));
    }
    if (node.kind == tabNode) {
        const Tab& tab = tabAt(node);
        switch (kind_) {
        case Dictionary::chromium:
            steps << SpecifierStep::byId(QStringLiteral("tab"), ScriptValue::integer(tab.id));
            break;
        case Dictionary::webkit:
            steps << SpecifierStep::index(QStringLiteral("tab"), node.c + 1);
            break;
        case Dictionary::arc:
            steps << SpecifierStep::byId(QStringLiteral("tab"), ScriptValue::text(tab.textId));
            break;
        }
    }
    return steps;
}

ScriptReply InMemoryBrowser::command(const QString& name, const QList<ObjectNode>& targets,
                                     const QString& targetText) {
    const auto refuse = [&] {
        return ScriptReply::fail(ScriptFailure::doesNotUnderstand(targetText, name));
    };
    if (name == u"activate") {
        frontmost_ = true;
        activatedInRequest_ = true;
        return ScriptReply::ok();
    }
    if (name == u"close") {
        for (const ObjectNode& node : targets) {
            if (node.kind != windowNode && node.kind != tabNode)
                return refuse();
        }
        closeTargets(targets);
        return ScriptReply::ok();
    }
    if (kind_ != Dictionary::arc || targets.size() != 1)
        return refuse();
    const ObjectNode& node = targets.front();
    if (name == u"focus" && node.kind == spaceNode) {
        windows_[node.a].activeSpaceIndex = node.b + 1;
        return ScriptReply::ok();
    }
    if (name == u"select" && node.kind == tabNode && node.b >= 0) {
        windows_[node.a].activeSpaceIndex = node.b + 1;
        windows_[node.a].spaces[node.b].activeTabIndex = node.c + 1;
        return ScriptReply::ok();
    }
    return refuse();
}

void InMemoryBrowser::closeTargets(QList<ObjectNode> targets) {
    // back to front, so that earlier positions stay valid while later ones go
    std::sort(targets.begin(), targets.end(), [](const ObjectNode& x, const ObjectNode& y) {
        return std::tie(x.a, x.kind, x.b, x.c) > std::tie(y.a, y.kind, y.b, y.c);
    });
    for (const ObjectNode& node : targets) {
        if (node.kind == windowNode) {
            windows_.removeAt(node.a);
            continue;
        }
        Window& window = windows_[node.a];
        if (node.b >= 0) {
            Space& space = window.spaces[node.b];
            space.tabs.removeAt(node.c);
            space.activeTabIndex =
                indexAfterRemoval(space.activeTabIndex, node.c + 1, space.tabs.size());
            continue;
        }
        window.tabs.removeAt(node.c);
        window.activeTabIndex =
            indexAfterRemoval(window.activeTabIndex, node.c + 1, window.tabs.size());
        if (!window.tabs.isEmpty())
            continue;
        if (isChromium(kind_))
            windows_.removeAt(node.a); // Chromium closes a window with its last tab
        else
            window.visible = false; // WebKit leaves an invisible window without tabs
    }
}

int InMemoryBrowser::windowCount() const {
    std::lock_guard guard(stateMutex());
    return int(windows_.size());
}

bool InMemoryBrowser::isMinimized(int index) const {
    std::lock_guard guard(stateMutex());
    return windows_[index - 1].miniaturized;
}

void InMemoryBrowser::setMinimized(int index, bool minimized) {
    std::lock_guard guard(stateMutex());
    windows_[index - 1].miniaturized = minimized;
}

void InMemoryBrowser::raise(int index) {
    std::lock_guard guard(stateMutex());
    moveWindowToFront(index - 1);
}

void InMemoryBrowser::moveWindowToFront(int w) {
    windows_.move(w, 0);
}
