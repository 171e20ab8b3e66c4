#pragma once

#include "Orvane/favicons/PreviewProtocol.h"
#include "Orvane/favicons/WebView.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>

class QProcess;
class HelperWebView;

// The page preview's web engine as Orvane sees it: a helper process of its own (orvane-preview),
// so that no page content, no engine and no OpenGL ever runs in Orvane. The helper starts with
// the first web view (or when a preview is about to be asked for, `prepare`) and is ended
// `idleLimit` after the last web view went. Each web view is a native window of Orvane's that
// the helper draws its page into, as a child window: the page shows in the popup as the engine
// paints it, with no frames copied between the processes.
// A helper that crashes, or leaves a heartbeat unanswered for `answerLimit`, is ended (killed if
// need be); its web views report themselves unavailable, and the next web view starts a new one.
// Main thread only.
class PreviewHelper final : public QObject, public WebViewFactory {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds defaultIdleLimit{60000};
    static constexpr std::chrono::milliseconds defaultAnswerLimit{5000};
    static constexpr std::chrono::milliseconds defaultHeartbeat{1000};
    // the engine's first start on a busy machine
    static constexpr std::chrono::milliseconds defaultStartLimit{20000};
    // a message of the helper's is a few dozen bytes
    static constexpr qsizetype maxMessageSize = 64 * 1024;

    struct Options {
        QString program = standardProgram();
        std::chrono::milliseconds idleLimit = defaultIdleLimit;
        std::chrono::milliseconds answerLimit = defaultAnswerLimit;
        std::chrono::milliseconds heartbeat = defaultHeartbeat;
        std::chrono::milliseconds startLimit = defaultStartLimit;
    };

    explicit PreviewHelper(QObject* parent = nullptr);
    explicit PreviewHelper(Options options, QObject* parent = nullptr);
    ~PreviewHelper() override;

    // The process-wide helper of the panel's previews.
    static PreviewHelper& shared();
    // orvane-preview installed beside Orvane, else the one of the build tree it was built in.
    static QString standardProgram();
    // The line said once when the engine runs without its sandbox (it cannot sandbox itself as
    // root); none otherwise.
    static std::optional<QString> sandboxNotice(bool isRoot);

    WebView* makeWebView(const std::optional<QUrl>& url, std::chrono::milliseconds loadTimeLimit,
                         QSize size, const QColor& background, QWidget* parent) override;
    // Starts the helper unless it runs, so the engine's start-up is under way before the
    // preview is asked for; ended after `idleLimit` if no web view comes.
    void prepare() override;

    bool isRunning() const { return process_ != nullptr; }
    // The helper's process id; 0 when none runs.
    qint64 processId() const;
    int liveViews() const { return int(views_.size()); }

signals:
    // The helper answered its first message: the engine is up.
    void ready();
    // The helper process ended, for whatever reason.
    void ended();
    // A page asked for something that would open a window (`what`: "alert", "print" …).
    void refused(const QString& what);

private:
    friend class HelperWebView;
    bool start();
    void send(const QJsonObject& message);
    void readAnswers();
    void handle(const QJsonObject& message);
    void beat();
    // Ends the helper: its input closed, killed if it does not go by itself.
    void end();
    void fail(const QString& why);
    void processEnded();
    // The view went: its window is kept, hidden, until the helper has taken its own out of it
    // (a window that vanished under the engine's drawing would leave the helper stuck).
    void viewGone(qint64 id, QWidget* host);
    void dropRetiredHosts();
    void updateIdleTimer();

    Options options_;
    QProcess* process_ = nullptr;
    PreviewProtocol::Reader reader_{maxMessageSize};
    QElapsedTimer lastAnswer_;
    bool isReady_ = false;
    qint64 nextView_ = 1;
    qint64 nextPing_ = 1;
    QHash<qint64, QPointer<HelperWebView>> views_;
    QWidget* holder_ = nullptr;            // a native window, never shown, for retired hosts
    QHash<qint64, QWidget*> retiredHosts_; // by view, until the helper closed the view
    QTimer heartbeat_;
    QTimer idle_;
};

// A web view drawn by the helper: a native window of ours (the host), its page a child window of
// the helper's in it.
class HelperWebView final : public WebView {
public:
    HelperWebView(PreviewHelper& helper, qint64 id, QWidget* parent);
    ~HelperWebView() override;

    std::optional<QUrl> url() const override { return url_; }
    void setUrl(const std::optional<QUrl>& url) override;
    qint64 id() const { return id_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class PreviewHelper;
    void becomeUnavailable();

    QPointer<PreviewHelper> helper_;
    QWidget* host_;
    qint64 id_;
    std::optional<QUrl> url_;
    bool hasRequest_ = false;
};
