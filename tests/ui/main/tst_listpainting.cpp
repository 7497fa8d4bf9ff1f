// How the long lists paint: their scroll bars draw exactly what the desktop style draws, from the
// first paint and from the cached parts, at every length and position and in either palette.
#include "Screenshots.h"

#include "ui/main/ScrollBarStyle.h"

#include <QtTest/QtTest>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QScrollBar>

using namespace ostrel;

class ListPaintingTest : public QObject {
    Q_OBJECT
private slots:
    void scrollBarLooksLikeTheDesktopStyle_data()
    {
        QTest::addColumn<Qt::Orientation>("orientation");
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("maximum");
        QTest::addColumn<int>("value");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("dark");
        // A short list has a long slider (drawn from its pixmap), a long list a short one (drawn as is).
        QTest::newRow("short list at the top") << Qt::Vertical << 680 << 300 << 0 << true << false;
        QTest::newRow("short list in the middle") << Qt::Vertical << 680 << 300 << 150 << true << false;
        QTest::newRow("short list at the end") << Qt::Vertical << 680 << 300 << 300 << true << false;
        QTest::newRow("long list") << Qt::Vertical << 680 << 3500000 << 1234567 << true << false;
        QTest::newRow("nothing to scroll") << Qt::Vertical << 680 << 0 << 0 << true << false;
        QTest::newRow("disabled") << Qt::Vertical << 680 << 300 << 100 << false << false;
        QTest::newRow("dark") << Qt::Vertical << 680 << 300 << 100 << true << true;
        QTest::newRow("small") << Qt::Vertical << 40 << 300 << 100 << true << false;
        QTest::newRow("horizontal") << Qt::Horizontal << 500 << 200 << 50 << true << false;
    }

    void scrollBarLooksLikeTheDesktopStyle()
    {
        QFETCH(Qt::Orientation, orientation);
        QFETCH(int, length);
        QFETCH(int, maximum);
        QFETCH(int, value);
        QFETCH(bool, enabled);
        QFETCH(bool, dark);
        test::useDarkPalette(dark);
        const auto bar = [&] {
            auto *made = new QScrollBar(orientation);
            const int thickness = made->sizeHint().width() < made->sizeHint().height() ? made->sizeHint().width()
                                                                                       : made->sizeHint().height();
            made->resize(orientation == Qt::Vertical ? QSize(thickness, length) : QSize(length, thickness));
            made->setRange(0, maximum);
            made->setPageStep(600);
            made->setValue(value);
            made->setEnabled(enabled);
            return made;
        };
        std::unique_ptr<QScrollBar> plain(bar());
        std::unique_ptr<QScrollBar> cached(bar());
        cached->setStyle(ScrollBarStyle::shared());
        const QImage expected = plain->grab().toImage();
        // The first paint makes the parts, the second draws them from the cache.
        QCOMPARE(cached->grab().toImage(), expected);
        QCOMPARE(cached->grab().toImage(), expected);
        // Moved: the slider looks the same wherever it stands.
        cached->setValue(maximum - value);
        plain->setValue(maximum - value);
        QCOMPARE(cached->grab().toImage(), plain->grab().toImage());
    }

    void cleanup() { test::useDarkPalette(false); }

    void listsUseTheStyle()
    {
        QListWidget list;
        ScrollBarStyle::install(list);
        QCOMPARE(list.verticalScrollBar()->style(), ScrollBarStyle::shared());
    }
};

QTEST_MAIN(ListPaintingTest)
#include "tst_listpainting.moc"
