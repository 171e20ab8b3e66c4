#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>

// What Orvane and its page preview helper (orvane-preview) say to each other: one compact JSON
// object per line, over the helper's standard input and a descriptor of its own for the answers.
//   Orvane -> helper: {"op":"open","view":n,"parent":<X window>,"width":w,"height":h,
//                      "background":"#rrggbb","limitMs":ms}   a web view drawn in that window
//                     {"op":"load","view":n,"url":"…"}       a page; without "url" a blank one
//                     {"op":"resize","view":n,"width":w,"height":h}
//                     {"op":"close","view":n}                 the view and its page go
//                     {"op":"ping","seq":n}
//   helper -> Orvane: {"event":"ready"}, {"event":"closed","view":n}, {"event":"pong","seq":n},
//                     {"event":"crashed","view":n} (its page's renderer died),
//                     {"event":"refused","view":n,"what":"alert"} (a dialog, window or print
//                     request the page made, answered without a window)
// Each side reads the other as it reads any other program: a line that is not a JSON object is
// skipped, and a line longer than the reader's bound ends the conversation.
namespace PreviewProtocol {
QByteArray message(const QJsonObject& object);

class Reader {
public:
    explicit Reader(qsizetype maxLineSize)
        : maxLineSize_(maxLineSize) {}
    // The complete messages `bytes` finish, in order.
    QList<QJsonObject> read(const QByteArray& bytes);
    // A line grew past the bound: nothing more is read.
    bool overflowed() const { return overflowed_; }

private:
    qsizetype maxLineSize_;
    QByteArray pending_;
    bool overflowed_ = false;
};
} // namespace PreviewProtocol
