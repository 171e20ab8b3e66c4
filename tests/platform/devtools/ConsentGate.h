#pragma once

#include <QList>
#include <QObject>
#include <QTcpServer>
#include <QUrl>

class QTcpSocket;

// A browser whose remote debugging was turned on from its settings, in front of a DevTools
// endpoint: it holds every new handshake while it "asks its user", until the test answers:
// allow() lets the waiting connections through to the endpoint, decline() answers them 403, as
// Chromium does. Each handshake it receives stands for one dialog the user would see.
class ConsentGate : public QObject {
public:
    // `endpoint`: ws://127.0.0.1:<port>/devtools/browser/<id> of the endpoint behind the gate.
    explicit ConsentGate(QUrl endpoint);

    // The endpoint's URL with the gate's port.
    QUrl url() const;
    // Handshakes received so far (dialogs put to the user), and those still waiting.
    int handshakes() const { return handshakes_; }
    int waiting() const { return int(waiting_.size()); }
    void allow();
    void decline();

private:
    void relay(QTcpSocket* client);

    QUrl endpoint_;
    QTcpServer server_;
    QList<QTcpSocket*> waiting_;
    int handshakes_ = 0;
};
