// Resident memory of the panel once its rows show their site icons, when six sites answer icons
// that decode to 5000 x 5000 pixels (three PNGs, three ICOs around such a PNG) against the same
// rows with ordinary 32 x 32 icons. Each run is a process of its own (this program started again
// with --run), so neither inherits the other's heap. Goal: within 50 MB of the ordinary run.
#include "FaviconTestServer.h"
#include "UiFixture.h"

#include "Orvane/favicons/FaviconService.h"
#include "Orvane/support/Print.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <cstdio>

namespace {
constexpr int rowCount = 6;
const QString showFaviconsKey = QStringLiteral("showFaviconsInTabList");

qint64 residentKilobytes() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

QByteArray hugePng() {
    QImage image(5000, 5000, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// An ICO whose directory says 256 x 256 around the PNG.
QByteArray icoAround(const QByteArray& png) {
    QByteArray bytes("\0\0\1\0\1\0\0\0\0\0\1\0\x20\0", 14);
    const quint32 size = qToLittleEndian(quint32(png.size()));
    const quint32 offset = qToLittleEndian(quint32(22));
    bytes.append(reinterpret_cast<const char*>(&size), 4);
    bytes.append(reinterpret_cast<const char*>(&offset), 4);
    return bytes + png;
}

// One run: the rows of six sites shown with favicons on, until every fetch has ended.
int run(int argc, char** argv, const QString& kind, const QString& dir) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    PrintCapture quiet;
    FaviconTestServer server;
    QNetworkAccessManager network;
    network.setProxy(server.proxy());
    UiFixture world({1}, [&](UserDefaults& defaults) {
        return std::make_shared<FaviconService>(defaults, &network);
    });
    world.defaults->setBool(showFaviconsKey, false);
    TestProvider& browser = world.browser(0);
    QList<BrowserTab> tabs;
    for (int i = 0; i < rowCount; ++i) {
        const QString host = QStringLiteral("site%1.test").arg(i);
        tabs.append(browser.tab(1, i + 1, host, QStringLiteral("https://%1/").arg(host)));
        const QString target = QStringLiteral("http://%1/favicon.ico").arg(host);
        if (kind == QLatin1String("huge")) {
            QFile file(dir + (i % 2 ? QStringLiteral("/huge.ico") : QStringLiteral("/huge.png")));
            file.open(QIODevice::ReadOnly);
            FaviconTestServer::Answer answer;
            answer.body = file.readAll();
            server.answer(target, answer);
        } else {
            server.answerImage(target, QColor::fromHsv(i * 40, 200, 220), 32);
        }
    }
    browser.setTabs(tabs);
    if (!world.load())
        return 1;
    world.favicons = world.manager.get();
    world.view();
    const qint64 before = residentKilobytes();
    BrowserTabsManager& manager = *world.manager;
    world.defaults->setBool(showFaviconsKey, true);
    QElapsedTimer timer;
    timer.start();
    QTest::qWaitFor([&] { return !manager.faviconTaskTabIDs().isEmpty(); }, 2000);
    QTest::qWaitFor([&] { return manager.faviconTaskTabIDs().isEmpty(); }, 60000);
    QTest::qWait(200); // the repaint
    std::printf("RUN %s %lld %lld %lld %lld\n", qPrintable(kind), before, residentKilobytes(),
                qlonglong(manager.faviconsByTabID().size()), qlonglong(timer.elapsed()));
    return 0;
}
} // namespace

int main(int argc, char** argv) {
    if (argc >= 4 && QByteArray(argv[1]) == "--run")
        return run(argc, argv, QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));

    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QByteArray png = hugePng();
    for (const auto& [name, bytes] : {std::pair{"/huge.png", png}, {"/huge.ico", icoAround(png)}}) {
        QFile file(dir.path() + QLatin1String(name));
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
    }
    QHash<QString, QList<qint64>> figures;
    for (const QString kind : {QStringLiteral("small"), QStringLiteral("huge")}) {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {"--run", kind, dir.path()});
        child.waitForFinished(120000);
        for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
            if (!line.startsWith("RUN "))
                continue;
            const QList<QByteArray> parts = line.split(' ');
            for (int i = 2; i < parts.size(); ++i)
                figures[kind].append(parts[i].toLongLong());
        }
        if (figures.value(kind).size() < 4) {
            std::printf("the %s run failed\n", qPrintable(kind));
            return 1;
        }
    }
    const auto& small = figures["small"];
    const auto& huge = figures["huge"];
    const double differenceMb = double(huge[1] - small[1]) / 1024.0;
    std::printf("favicon memory: %d rows, icons of 32 x 32 vs icons decoding to 5000 x 5000 "
                "(PNG %lld bytes, and the same PNG inside an ICO)\n",
                rowCount, qlonglong(png.size()));
    std::printf("ordinary icons   RSS %.1f MB after the rows show (%.1f MB before), %lld icons, "
                "%lld ms\n",
                small[1] / 1024.0, small[0] / 1024.0, small[2], small[3]);
    std::printf("5000 x 5000      RSS %.1f MB after the rows show (%.1f MB before), %lld icons, "
                "%lld ms\n",
                huge[1] / 1024.0, huge[0] / 1024.0, huge[2], huge[3]);
    std::printf("difference       %+.1f MB   goal <= 50 MB: %s\n", differenceMb,
                differenceMb <= 50.0 ? "met" : "NOT met");
    std::fflush(stdout);
    return differenceMb <= 50.0 ? 0 : 1;
}
