// How the message list paints its rows in the main window: after a change of the application's font or
// palette the rows look exactly as in a window made under the new font or palette, and a sender's logo
// that comes in after the rows were drawn repaints the rows of that sender, and only those.
#include "Screenshots.h"
#include "SeededMail.h"
#include "TestMain.h"

#include "app/BIMIResolver.h"
#include "ui/main/MainWindow.h"
#include "ui/main/MessageListModel.h"
#include "ui/main/MessageListView.h"

#include <QtGui/QFontDatabase>
#include <QtGui/QPaintEvent>
#include <QtTest/QtTest>
#include <QtWidgets/QListView>

using namespace ostrel;

namespace {

// The main window over a started model, on screen.
std::unique_ptr<MainWindow> shownWindow(MailModel &model, Preferences &preferences)
{
    auto window = std::make_unique<MainWindow>(model, preferences);
    window->setStartsModel(false);
    window->resize(1280, 800);
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get()))
        return nullptr;
    QCoreApplication::processEvents();
    return window;
}

QImage rows(MainWindow &window)
{
    QCoreApplication::processEvents();
    return window.messageList()->list()->viewport()->grab().toImage();
}

// Collects the regions the list's surface is painted in.
class PaintedRegions : public QObject {
public:
    explicit PaintedRegions(QWidget &surface) { surface.installEventFilter(this); }
    QList<QRegion> regions;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            regions << static_cast<QPaintEvent *>(event)->region();
        return false;
    }
};

} // namespace

class ListPaintingTest : public QObject {
    Q_OBJECT
private slots:
    void cleanup()
    {
        test::useDarkPalette(false);
        QApplication::setFont(m_font);
    }

    // The rows follow the application's font and palette as soon as they change: what the list shows
    // is what a window made afterwards shows.
    void rowsFollowTheFontAndThePalette_data()
    {
        QTest::addColumn<bool>("fontChanges");
        QTest::newRow("font") << true;
        QTest::newRow("palette") << false;
    }

    void rowsFollowTheFontAndThePalette()
    {
        QFETCH(bool, fontChanges);
        test::SeededMail seeded;
        MailModel &model = seeded.start();
        std::unique_ptr<MainWindow> window = shownWindow(model, seeded.fixture.preferences);
        QVERIFY(window);
        const QImage before = rows(*window);
        if (fontChanges) {
            // Another family where the desktop has one, and slanted: rows measured and drawn anew.
            QFont font = QApplication::font();
            const QStringList families = QFontDatabase::families();
            const auto other = std::find_if(families.cbegin(), families.cend(),
                [&](const QString &family) { return QFontInfo(font).family() != family && !family.startsWith('.'); });
            if (other != families.cend())
                font.setFamily(*other);
            font.setItalic(true);
            QApplication::setFont(font);
        } else {
            test::useDarkPalette(true);
        }
        const QImage after = rows(*window);
        QVERIFY(after != before);
        std::unique_ptr<MainWindow> made = shownWindow(model, seeded.fixture.preferences);
        QVERIFY(made);
        QCOMPARE(after, rows(*made));
    }

    // A logo found after the rows were drawn shows in its sender's rows; the list paints those rows
    // again and leaves the others alone.
    void aLogoThatComesInRepaintsItsSendersRows()
    {
        test::SeededMail seeded;
        const QString domain = QStringLiteral("logo-sender.example");
        // The newest mail: three messages from a sender with a logo, each followed by one from a sender
        // without, so that rows of another sender lie between them.
        const QDateTime now = seeded.fixture.clock.now();
        for (int n = 0; n < 6; ++n) {
            Email email(QStringLiteral("logo-%1").arg(n));
            email.blobId = email.id + QStringLiteral("-blob");
            email.threadId = email.id;
            email.mailboxIds = JMAPSet { { QStringLiteral("w-inbox"), true } };
            const QString from = n % 2 ? QStringLiteral("news@plain-sender.example") : QStringLiteral("news@") + domain;
            email.from = QList<EmailAddress> { EmailAddress(QStringLiteral("News Desk"), from) };
            email.subject = QStringLiteral("News number %1").arg(n);
            email.receivedAt = now.addSecs(-60 * (n + 1));
            seeded.workServer->serverEmails.insert(n, email);
        }
        // The logo as the resolver keeps it once found; every other domain has none.
        const QDir folder(BIMIResolver::shared().cacheFolder());
        QVERIFY(folder.mkpath(QStringLiteral(".")));
        const QColor logoColour(0, 255, 0);
        QImage logo(64, 64, QImage::Format_RGB32);
        logo.fill(logoColour);
        QVERIFY(logo.save(folder.filePath(domain + QStringLiteral(".logo")), "PNG"));
        QStringList written { folder.filePath(domain + QStringLiteral(".logo")) };
        for (const Email &email : std::as_const(seeded.workServer->serverEmails)) {
            const QString other = email.from->first().email.section('@', 1).toLower();
            const QString none = folder.filePath(other + QStringLiteral(".none"));
            if (other != domain && !QFile::exists(none)) {
                QFile file(none);
                QVERIFY(file.open(QIODevice::WriteOnly));
                written << none;
            }
        }
        const auto removeWritten = qScopeGuard([&] {
            for (const QString &path : std::as_const(written))
                QFile::remove(path);
        });

        // Logos off at first: the rows are drawn, none with a logo, and nothing is looked up.
        seeded.fixture.preferences.setShowSenderLogos(false);
        MailModel &model = seeded.start();
        std::unique_ptr<MainWindow> window = shownWindow(model, seeded.fixture.preferences);
        QVERIFY(window);
        QListView &list = *window->messageList()->list();
        const MessageListModel &listModel = *window->messageList()->listModel();
        QList<QRect> senderRows, otherRows;
        for (int row = 0; row < listModel.rowCount(); ++row) {
            const MessageItem *item = listModel.item(row);
            const QRect rect = list.visualRect(listModel.index(row));
            if (!item || !rect.intersects(list.viewport()->rect()))
                continue;
            (item->email.from->first().email.endsWith(domain) ? senderRows : otherRows) << rect;
        }
        QCOMPARE(senderRows.size(), 3);
        QVERIFY(otherRows.size() > 3);
        const auto showsLogo = [&](const QImage &shown, const QRect &row) {
            const QImage part = shown.copy(row);
            int count = 0;
            for (int y = 0; y < part.height(); ++y)
                for (int x = 0; x < part.width(); ++x)
                    count += part.pixelColor(x, y) == logoColour ? 1 : 0;
            return count > 200;
        };
        QImage shown = rows(*window);
        for (const QRect &row : std::as_const(senderRows))
            QVERIFY(!showsLogo(shown, row));

        // Logos on: the list is drawn anew, the logo is looked up, and when it comes only its rows are
        // painted again. A loaded machine may draw the whole list once more meanwhile (and the pictures
        // taken here draw it whole); any paint of less than the whole list is the logo's.
        PaintedRegions painted(*list.viewport());
        seeded.fixture.preferences.setShowSenderLogos(true);
        QTRY_VERIFY(!painted.regions.isEmpty());
        const QRegion whole(list.viewport()->rect());
        QVERIFY((whole - painted.regions.first()).isEmpty());
        QTRY_VERIFY(showsLogo(rows(*window), senderRows.first()));
        QCoreApplication::processEvents();
        QRegion senders;
        for (const QRect &row : std::as_const(senderRows))
            senders += row;
        for (const QRegion &region : std::as_const(painted.regions)) {
            if ((whole - region).isEmpty())
                continue;
            QVERIFY((region - senders).isEmpty());
            for (const QRect &row : std::as_const(otherRows))
                QVERIFY(!region.intersects(row));
        }
        shown = rows(*window);
        for (const QRect &row : std::as_const(senderRows))
            QVERIFY(showsLogo(shown, row));
        for (const QRect &row : std::as_const(otherRows))
            QVERIFY(!showsLogo(shown, row));
        test::saveScreenshot(window.get(), QStringLiteral("main-window-logos"));
    }

private:
    const QFont m_font = QApplication::font();
};

OSTREL_TEST_MAIN(ListPaintingTest)
#include "tst_listpainting.moc"
