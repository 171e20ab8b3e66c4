#pragma once

#include "Orvane/favicons/PreviewProtocol.h"

#include <QHash>
#include <QObject>
#include <QPointer>

#include <memory>

class QSocketNotifier;
class QWebEngineProfile;
class QWidget;
class QWindow;
class WebEngineWebView;

// orvane-preview's side of the page preview: reads Orvane's messages (PreviewProtocol) from one
// descriptor and answers on another. Each view is a web view drawn as a child of the X window
// Orvane names, so the page shows inside Orvane's popup while all of the engine runs here.
// The end of the input (Orvane closed it, or is gone) ends the process.
class PreviewEngine final : public QObject {
public:
    // Orvane's longest line is a 2 MiB URL inside a message
    static constexpr qsizetype maxMessageSize = 4 * 1024 * 1024;
    static constexpr int maxViewSide = 4096;

    PreviewEngine(int inputFd, int outputFd, QObject* parent = nullptr);
    ~PreviewEngine() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct View {
        QPointer<WebEngineWebView> widget;
        QWindow* parent = nullptr; // Orvane's window, as a foreign window
    };
    void readInput();
    void handle(const QJsonObject& message);
    WebEngineWebView* makeView();
    void makeSpare();
    void open(qint64 id, const QJsonObject& message);
    void close(qint64 id);
    void embed(QWidget& widget, QWindow* parent);
    void send(const QJsonObject& message);
    QWebEngineProfile* profile();

    int outputFd_;
    QSocketNotifier* input_;
    int inputFd_;
    PreviewProtocol::Reader reader_{maxMessageSize};
    QWebEngineProfile* profile_ = nullptr;
    QHash<qint64, View> views_;
    WebEngineWebView* spare_ = nullptr; // the next preview's view, its page already running
};
