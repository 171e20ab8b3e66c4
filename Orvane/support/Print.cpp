#include "Orvane/support/Print.h"

#include <cstdio>
#include <mutex>

namespace {
std::mutex printMutex;
PrintCapture* activeCapture = nullptr;
} // namespace

void printLine(const QString& line) {
    std::lock_guard guard(printMutex);
    if (activeCapture) {
        activeCapture->append(line);
        return;
    }
    const QByteArray utf8 = line.toUtf8();
    std::fwrite(utf8.constData(), 1, size_t(utf8.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

PrintCapture::PrintCapture() {
    std::lock_guard guard(printMutex);
    previous_ = activeCapture;
    activeCapture = this;
}

PrintCapture::~PrintCapture() {
    std::lock_guard guard(printMutex);
    activeCapture = previous_;
}

QStringList PrintCapture::lines() const {
    std::lock_guard guard(printMutex);
    return lines_;
}

void PrintCapture::append(const QString& line) {
    lines_.append(line);
}
