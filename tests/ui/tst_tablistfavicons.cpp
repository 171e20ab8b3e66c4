#include "UiFixture.h"

#include "Orvane/ui/TabRowDelegate.h"
#include "Orvane/ui/TabRowList.h"

#include <QCursor>
#include <QHash>
#include <QScrollBar>
#include <QtTest>

namespace {
// Favicon bookkeeping that records what the list asks of it, in order.
class RecordingFavicons final : public FaviconSource {
public:
    std::optional<QImage> favicon(const QString& tabId) const override {
        const auto found = images.constFind(tabId);
        return found == images.constEnd() ? std::nullopt : std::optional(*found);
    }
    void loadFavicon(const BrowserTab& tab, int pixelSize) override {
        log.append(QStringLiteral("row %1@%2").arg(tab.title).arg(pixelSize));
    }
    void loadFavicons(const QList<BrowserTab>& tabs, int pixelSize) override {
        log.append(QStringLiteral("load %1@%2").arg(tabs.size()).arg(pixelSize));
    }
    void clearFavicons() override {
        log.append(QStringLiteral("clear"));
        images.clear();
    }
    int currentFaviconPixelSize() const override { return pixelSize; }
    void setCurrentFaviconPixelSize(int size) override {
        log.append(QStringLiteral("size %1").arg(size));
        pixelSize = size;
    }
    void observeFavicons(QObject*, std::function<void()> changed) override {
        changed_ = std::move(changed);
    }

    // An icon arrives for a tab.
    void deliver(const QString& tabId, const QImage& image) {
        images.insert(tabId, image);
        changed_();
    }

    QStringList log;
    QHash<QString, QImage> images;
    int pixelSize = 32;

private:
    std::function<void()> changed_;
};

QStringList rowRequests(const QStringList& log) {
    return log.filter(QRegularExpression(QStringLiteral("^row ")));
}

QImage solid(QColor colour) {
    QImage image(64, 64, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}
} // namespace

class TestTabListFavicons : public QObject {
    Q_OBJECT
private slots:
    void init();
    void rowsAskWhenTheyComeOnScreen();
    void arrivedIconReplacesTheGlobe();
    void switches_data();
    void switches();
};

void TestTabListFavicons::init() {
    QCursor::setPos(QPoint(400, 20)); // over the search field, away from the rows
    QCoreApplication::processEvents();
}

void TestTabListFavicons::rowsAskWhenTheyComeOnScreen() {
    UiFixture f;
    RecordingFavicons favicons;
    f.favicons = &favicons;
    QVERIFY(f.loadTabs(60));
    TabRowList& list = *f.view().list();
    settle();
    const QStringList first = rowRequests(favicons.log);
    const int onScreen = list.indexAt(QPoint(10, list.viewport()->height() - 1)).row() + 1;
    QVERIFY(onScreen > 5 && onScreen < 20);
    QCOMPARE(first.size(), onScreen);
    QCOMPARE(first.first(), QStringLiteral("row Tab 1@32"));

    // a scroll asks for the rows it brings, never again for those that stayed
    QScrollBar& bar = *list.verticalScrollBar();
    bar.setValue(bar.value() + list.viewport()->height() / 2);
    settle();
    bar.setValue(bar.maximum());
    settle();
    const QStringList all = rowRequests(favicons.log);
    QCOMPARE(QSet<QString>(all.begin(), all.end()).size(), all.size());
    QVERIFY(all.contains(QStringLiteral("row Tab 60@32")));
    QVERIFY(!all.contains(QStringLiteral("row Tab 30@32"))); // never on screen
}

void TestTabListFavicons::arrivedIconReplacesTheGlobe() {
    UiFixture f;
    RecordingFavicons favicons;
    f.favicons = &favicons;
    QVERIFY(f.loadTabs(3));
    TabRowList& list = *f.view().list();
    settle();
    auto faviconCentre = [&](int row) {
        const QRect frame = list.visualRect(list.model()->index(row, 0));
        // the favicon is the first element of the row: left of the text, vertically centred
        const QImage image = list.viewport()->grab().toImage();
        for (int x = frame.left(); x < frame.left() + 60; ++x) {
            const QColor pixel = image.pixelColor(x, frame.center().y());
            if (pixel.red() > 200 && pixel.green() < 60 && pixel.blue() < 60)
                return true;
        }
        return false;
    };
    QVERIFY(!faviconCentre(0));
    favicons.deliver(f.manager->tabs().at(0).id, solid(Qt::red));
    QTRY_VERIFY(faviconCentre(0));
    QVERIFY(!faviconCentre(1)); // still the globe

    // switched off: no favicon column, even for an icon already held
    f.defaults->setBool(QStringLiteral("showFaviconsInTabList"), false);
    QTRY_VERIFY(!faviconCentre(0));
}

void TestTabListFavicons::switches_data() {
    QTest::addColumn<bool>("showAtStart");
    QTest::addColumn<int>("sizeModeAtStart");
    QTest::addColumn<QString>("changedKey"); // empty: nothing changes while shown
    QTest::addColumn<QVariant>("changedValue");
    QTest::addColumn<QStringList>("log");
    const QStringList rows32{"row Tab 1@32", "row Tab 2@32", "row Tab 3@32"};
    const QStringList rows16{"row Tab 1@16", "row Tab 2@16", "row Tab 3@16"};
    QTest::newRow("shown as set") << true << 1 << "" << QVariant() << rows32;
    QTest::newRow("shown with favicons off")
        << false << 1 << "" << QVariant() << QStringList{"clear"};
    QTest::newRow("shown small while the icons are large")
        << true << 0 << "" << QVariant() << QStringList{"size 16", "clear"} + rows16;
    QTest::newRow("switched off") << true << 1 << "showFaviconsInTabList" << QVariant(false)
                                  << rows32 + QStringList{"clear"};
    QTest::newRow("switched on") << false << 1 << "showFaviconsInTabList" << QVariant(true)
                                 << QStringList{"clear", "load 3@32"};
    QTest::newRow("made small") << true << 1 << "faviconIconSizeMode" << QVariant(0)
                                << rows32 + QStringList{"size 16", "clear", "load 3@16"} + rows16;
    QTest::newRow("another small mode: same size, loaded again")
        << true << 0 << "faviconIconSizeMode" << QVariant(2)
        << QStringList{"size 16", "clear"} + rows16 + QStringList{"load 3@16"} + rows16;
}

void TestTabListFavicons::switches() {
    QFETCH(bool, showAtStart);
    QFETCH(int, sizeModeAtStart);
    QFETCH(QString, changedKey);
    QFETCH(QVariant, changedValue);
    QFETCH(QStringList, log);
    UiFixture f;
    RecordingFavicons favicons;
    f.favicons = &favicons;
    f.defaults->setBool(QStringLiteral("showFaviconsInTabList"), showAtStart);
    f.defaults->setInt(QStringLiteral("faviconIconSizeMode"), sizeModeAtStart);
    QVERIFY(f.loadTabs(3));
    f.view();
    settle();
    if (!changedKey.isEmpty()) {
        f.defaults->setValue(changedKey, changedValue);
        settle();
    }
    QCOMPARE(favicons.log, log);
}

QTEST_MAIN(TestTabListFavicons)
#include "tst_tablistfavicons.moc"
