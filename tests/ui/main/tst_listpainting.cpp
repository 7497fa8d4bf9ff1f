// How the long lists paint: their scroll bars draw exactly what the desktop style draws, from the
// first paint and from the kept pictures, at every length and position and in either palette; drawings
// kept as pictures copy exactly what was drawn.
#include "Screenshots.h"

#include "ui/main/PaintedPictures.h"
#include "ui/main/ScrollBarStyle.h"

#include <QtGui/QPainter>
#include <QtGui/QScreen>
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
        // Moved: the slider looks the same wherever it stands, and the bar drawn for each place is the
        // one copied when the slider comes back to it.
        cached->setValue(maximum - value);
        plain->setValue(maximum - value);
        QCOMPARE(cached->grab().toImage(), plain->grab().toImage());
        cached->setValue(value);
        plain->setValue(value);
        QCOMPARE(cached->grab().toImage(), expected);
        // Another palette is another bar.
        test::useDarkPalette(!dark);
        QCOMPARE(cached->grab().toImage(), plain->grab().toImage());
    }

    void cleanup() { test::useDarkPalette(false); }

    // Pictures go straight into an image surface when that gives the same pixels, large ones with
    // streaming stores; the rest is left to the painter. Every case must look exactly as the painter
    // draws the picture, and a picture drawn where nothing moves or cuts it exactly as the row drawn in
    // place.
    void picturesCopyWhatWasDrawn_data()
    {
        QTest::addColumn<QImage::Format>("format");
        QTest::addColumn<QColor>("background");
        QTest::addColumn<QRect>("at");
        QTest::addColumn<qreal>("ratio");
        QTest::addColumn<QPoint>("moved");
        QTest::addColumn<QRect>("clip");
        QTest::addColumn<bool>("likeInPlace");
        const QColor white(Qt::white), seeThrough(255, 255, 255, 120);
        const QRect small(30, 12, 180, 40), large(30, 12, 260, 70);
        const QImage::Format alpha = QImage::Format_ARGB32_Premultiplied, opaque = QImage::Format_RGB32;
        QTest::newRow("small, with alpha") << alpha << white << small << 1.0 << QPoint() << QRect() << true;
        QTest::newRow("small, opaque") << opaque << white << small << 1.0 << QPoint() << QRect() << true;
        QTest::newRow("large, opaque") << opaque << white << large << 1.0 << QPoint() << QRect() << true;
        QTest::newRow("large, with alpha") << alpha << white << large << 1.0 << QPoint() << QRect() << true;
        QTest::newRow("large, twice the pixels") << opaque << white << large << 2.0 << QPoint() << QRect() << true;
        QTest::newRow("large, see-through background") << alpha << seeThrough << large << 1.0 << QPoint() << QRect() << false;
        QTest::newRow("large, painter moved") << opaque << white << large << 1.0 << QPoint(-17, 9) << QRect() << false;
        QTest::newRow("large, clipped") << opaque << white << large << 1.0 << QPoint() << QRect(40, 15, 240, 64) << false;
        QTest::newRow("large, past the edges") << opaque << white << QRect(-20, 30, 300, 100) << 1.0 << QPoint() << QRect() << false;
        QTest::newRow("large, little of it seen") << opaque << white << large << 1.0 << QPoint() << QRect(40, 15, 120, 30) << false;
        QTest::newRow("large, other format") << QImage::Format_RGB16 << white << large << 1.0 << QPoint() << QRect() << false;
        // Drawn by the painter in strips.
        const QRect tall(30, 4, 60, 100);
        QTest::newRow("tall, see-through background") << alpha << seeThrough << tall << 1.0 << QPoint() << QRect() << false;
        QTest::newRow("tall, other format, twice the pixels") << QImage::Format_RGB16 << white << tall << 2.0 << QPoint() << QRect() << false;
    }

    void picturesCopyWhatWasDrawn()
    {
        QFETCH(QImage::Format, format);
        QFETCH(QColor, background);
        QFETCH(QRect, at);
        QFETCH(qreal, ratio);
        QFETCH(QPoint, moved);
        QFETCH(QRect, clip);
        QFETCH(bool, likeInPlace);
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
            QImage image(QSize(320, 110) * ratio, format);
            image.setDevicePixelRatio(ratio);
            image.fill(QColor(250, 240, 230));
            return image;
        };
        const auto begin = [&](QPainter &painter) {
            painter.translate(moved);
            if (!clip.isNull())
                painter.setClipRect(clip);
        };
        // The row drawn in place, and as the painter draws a picture of it.
        QImage inPlace = surface();
        {
            QPainter painter(&inPlace);
            begin(painter);
            painter.fillRect(at, background);
            painter.translate(at.topLeft());
            paint(painter, QRect(QPoint(0, 0), at.size()));
        }
        QImage expected = surface();
        {
            const QImage::Format pictureFormat = format == QImage::Format_RGB16 ? format : expected.format();
            QImage picture(at.size() * ratio, pictureFormat);
            picture.setDevicePixelRatio(ratio);
            picture.fill(background);
            QPainter onPicture(&picture);
            paint(onPicture, QRect(QPoint(0, 0), at.size()));
            onPicture.end();
            QPainter painter(&expected);
            begin(painter);
            painter.drawImage(at.topLeft(), picture);
        }
        if (likeInPlace)
            QCOMPARE(expected, inPlace);
        drawings = 0;
        PaintedPictures pictures(1024);
        for (int time = 0; time < 2; ++time) {
            QImage drawn = surface();
            QPainter painter(&drawn);
            begin(painter);
            pictures.draw(painter, at, background, QStringLiteral("row"), paint);
            painter.end();
            QCOMPARE(drawn, expected);
        }
        QCOMPARE(drawings, 1); // the second time was a copy
    }

    // A widget repainting part of itself changes only that part of the window, large pictures included.
    void picturesKeepToTheRepaintedPart()
    {
        class Surface : public QWidget {
        public:
            PaintedPictures pictures { 4096 };
            bool showsRow = false;
            void paintEvent(QPaintEvent *) override
            {
                QPainter painter(this);
                if (!showsRow) {
                    painter.fillRect(rect(), Qt::darkGreen);
                    return;
                }
                pictures.draw(painter, rect().adjusted(10, 10, -10, -10), Qt::white, QStringLiteral("row"),
                    [](QPainter &on, const QRect &rect) { on.fillRect(rect.adjusted(0, 0, 0, -rect.height() / 2), Qt::blue); });
            }
        };
        Surface widget;
        widget.setAttribute(Qt::WA_OpaquePaintEvent);
        widget.resize(400, 200);
        widget.show();
        QVERIFY(QTest::qWaitForWindowExposed(&widget));
        const auto shown = [&] {
            return widget.screen()->grabWindow(widget.winId(), 0, 0, 400, 200).toImage().convertToFormat(QImage::Format_RGB32);
        };
        QTRY_COMPARE(shown().pixelColor(200, 100), QColor(Qt::darkGreen));
        widget.showsRow = true;
        const QRect part(60, 40, 140, 130);
        for (int time = 0; time < 2; ++time) { // the first paint makes the picture, the second copies it
            widget.repaint(part);
            const QImage image = shown();
            for (const QPoint &point : { QPoint(70, 50), QPoint(150, 150) })
                QCOMPARE(image.pixelColor(point), point.y() < 100 ? QColor(Qt::blue) : QColor(Qt::white));
            for (const QPoint &point : { QPoint(20, 20), QPoint(59, 50), QPoint(201, 50), QPoint(300, 100), QPoint(100, 171) })
                QCOMPARE(image.pixelColor(point), QColor(Qt::darkGreen));
        }
    }

    // The set keeps to its size, dropping the oldest; another key is another drawing.
    void picturesKeepToTheirSize()
    {
        int drawings = 0;
        const auto paint = [&](QPainter &painter, const QRect &rect) {
            ++drawings;
            painter.fillRect(rect.adjusted(4, 4, -4, -4), Qt::red);
        };
        const QRect at(30, 12, 180, 40);
        PaintedPictures small(40);
        QImage drawn(240, 64, QImage::Format_RGB32);
        QPainter painter(&drawn);
        for (const QString &key : { QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c") })
            small.draw(painter, at, Qt::white, key, paint);
        QCOMPARE(drawings, 3);
        QCOMPARE(small.count(), 1);
        small.draw(painter, at, Qt::white, QStringLiteral("c"), paint);
        QCOMPARE(drawings, 3);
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
