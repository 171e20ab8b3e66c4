#pragma once

#include <QString>
#include <QStringList>

// The diagnostics lines the system prints: UTF-8 on standard output, one line each, flushed.
void printLine(const QString& line);

// While alive, printed lines are collected here instead of going to standard output (tests).
class PrintCapture {
public:
    PrintCapture();
    ~PrintCapture();
    PrintCapture(const PrintCapture&) = delete;
    PrintCapture& operator=(const PrintCapture&) = delete;

    QStringList lines() const;

private:
    friend void printLine(const QString& line);
    void append(const QString& line);
    PrintCapture* previous_;
    QStringList lines_;
};
