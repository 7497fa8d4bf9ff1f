// How the long lists paint: their scroll bars draw exactly what the desktop style draws, from the
// first paint and from the cached parts, at every length and position and in either palette; drawings
// kept as pictures copy exactly what was drawn.
#include "Screenshots.h"

#include "ui/main/PaintedPictures.h"
#include "ui/main/ScrollBarStyle.h"

#include <QtGui/QPainter>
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

    void picturesCopyWhatWasDrawn_data()
    {
        QTest::addColumn<QImage::Format>("format");
        QTest::newRow("with alpha") << QImage::Format_ARGB32_Premultiplied;
        QTest::newRow("opaque") << QImage::Format_RGB32;
    }

    void picturesCopyWhatWasDrawn()
    {
        QFETCH(QImage::Format, format);
        const QRect at(30, 12, 180, 40);
        int drawings = 0;
        const auto paint = [&](QPainter &painter, const QRect &rect) {
            ++drawings;
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setBrush(QColor(40, 120, 220, 90));
            painter.drawEllipse(rect.adjusted(2, 2, -120, -2));
            painter.setPen(Qt::black);
            painter.drawText(rect.adjusted(50, 0, 0, 0), Qt::AlignVCenter, QStringLiteral("Quarterly report"));
        };
        const auto surface = [&] {
            QImage image(240, 64, format);
            image.fill(QColor(250, 240, 230));
            return image;
        };
        QImage expected = surface();
        {
            QPainter painter(&expected);
            painter.fillRect(at, Qt::white);
            painter.translate(at.topLeft());
            paint(painter, QRect(QPoint(0, 0), at.size()));
        }
        PaintedPictures pictures(1024);
        for (int time = 0; time < 2; ++time) {
            QImage drawn = surface();
            QPainter painter(&drawn);
            pictures.draw(painter, at, Qt::white, QStringLiteral("row"), paint);
            painter.end();
            QCOMPARE(drawn, expected);
        }
        QCOMPARE(drawings, 2); // once directly, once for the picture: the second time was a copy
        // Another key is another drawing; the set keeps to its size, dropping the oldest.
        PaintedPictures small(40);
        QImage drawn = surface();
        QPainter painter(&drawn);
        for (const QString key : { QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c") })
            small.draw(painter, at, Qt::white, key, paint);
        QCOMPARE(drawings, 5);
        QCOMPARE(small.count(), 1);
        small.draw(painter, at, Qt::white, QStringLiteral("c"), paint);
        QCOMPARE(drawings, 5);
    }

    void listsUseTheStyle()
    {
        QListWidget list;
        ScrollBarStyle::install(list);
        QCOMPARE(list.verticalScrollBar()->style(), ScrollBarStyle::shared());
    }
};

QTEST_MAIN(ListPaintingTest)
#include "tst_listpainting.moc"
