// The application's style over the desktop's: on a dark palette the edges of check boxes, radio buttons,
// fields and buttons, and a menu's separators, stand out from the window; on a light one every control
// is drawn exactly as the desktop style draws it.
#include "TestMain.h"
#include "app/ApplicationStyle.h"

#include "Screenshots.h"

#include <QtTest/QtTest>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QStyleFactory>
#include <QtWidgets/QStyleOptionButton>
#include <memory>

using namespace ostrel;

namespace {

enum class Control { checkBox, radioButton, lineEdit, comboBox, pushButton, spinBox };

std::unique_ptr<QWidget> makeControl(Control control)
{
    switch (control) {
    case Control::checkBox:
        return std::make_unique<QCheckBox>(QStringLiteral("Group messages by date"));
    case Control::radioButton:
        return std::make_unique<QRadioButton>(QStringLiteral("Immediately"));
    case Control::lineEdit:
        return std::make_unique<QLineEdit>();
    case Control::comboBox: {
        auto combo = std::make_unique<QComboBox>();
        combo->addItems({ QStringLiteral("Inbox Only"), QStringLiteral("All Mailboxes") });
        return combo;
    }
    case Control::pushButton:
        return std::make_unique<QPushButton>();
    case Control::spinBox:
        return std::make_unique<QSpinBox>();
    }
    return {};
}

// Where the control's outline lies: the indicator of a check box or radio button, else the control.
QRect outlined(Control control, QWidget &widget)
{
    if (control != Control::checkBox && control != Control::radioButton)
        return widget.rect();
    QStyleOptionButton option;
    option.initFrom(&widget);
    return widget.style()->subElementRect(
        control == Control::checkBox ? QStyle::SE_CheckBoxIndicator : QStyle::SE_RadioButtonIndicator, &option,
        &widget);
}

QImage drawn(QWidget &widget)
{
    widget.resize(widget.sizeHint().expandedTo(QSize(120, 0)));
    return widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// The lightest pixel of the outline's left edge, about its middle, above the window's own lightness.
int edgeContrast(const QImage &image, const QRect &outline, const QColor &window)
{
    int lightest = 0;
    for (int x = outline.left(); x <= outline.left() + 2; ++x)
        for (int y = outline.center().y() - 2; y <= outline.center().y() + 2; ++y)
            lightest = qMax(lightest, QColor(image.pixel(x, y)).lightness());
    return lightest - window.lightness();
}

// A menu with a separator between two items, drawn with `palette` in `style` (the application's when
// none); `separator` receives where the separator lies.
QImage menuDrawn(const QPalette &palette, QStyle *style, QRect *separator)
{
    QMenu menu;
    if (style)
        menu.setStyle(style);
    menu.setPalette(palette);
    menu.addAction(QStringLiteral("Reply"));
    QAction *line = menu.addSeparator();
    menu.addAction(QStringLiteral("Archive"));
    menu.adjustSize();
    *separator = menu.actionGeometry(line);
    return menu.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// How far the separator's line, down the middle of its row, stands from the menu's colour.
int separatorContrast(const QImage &image, const QRect &separator, const QColor &window)
{
    int furthest = 0;
    for (int y = separator.top(); y <= separator.bottom(); ++y)
        furthest = qMax(furthest, qAbs(QColor(image.pixel(separator.center().x(), y)).lightness() - window.lightness()));
    return furthest;
}

} // namespace

class ApplicationStyleTest : public QObject {
    Q_OBJECT
    QString m_desktopStyle;

private slots:
    void initTestCase()
    {
        m_desktopStyle = QApplication::style()->name();
        if (m_desktopStyle.compare(QLatin1String("fusion"), Qt::CaseInsensitive) != 0)
            QSKIP("the mend is for the Fusion style, which the offscreen platform uses");
        ApplicationStyle::install();
    }

    void wrapsTheDesktopStyleOnce()
    {
        QStyle *installed = QApplication::style();
        QVERIFY(qobject_cast<ApplicationStyle *>(installed));
        ApplicationStyle::install();
        QCOMPARE(QApplication::style(), installed);
        // Another copy of the desktop style can still be made by name through the wrapper.
        QCOMPARE(ApplicationStyle::desktopStyleName(*installed), m_desktopStyle);
        std::unique_ptr<QStyle> copy(QStyleFactory::create(ApplicationStyle::desktopStyleName(*installed)));
        QVERIFY(copy);
    }

    void outlinesStandOutOnDarkPalettes_data()
    {
        QTest::addColumn<Control>("control");
        QTest::newRow("unchecked check box") << Control::checkBox;
        QTest::newRow("radio button") << Control::radioButton;
        QTest::newRow("field") << Control::lineEdit;
        QTest::newRow("pop-up menu") << Control::comboBox;
        QTest::newRow("button") << Control::pushButton;
        QTest::newRow("number field") << Control::spinBox;
    }

    void outlinesStandOutOnDarkPalettes()
    {
        QFETCH(Control, control);
        const QPalette dark = test::darkPalette();
        QVERIFY(ApplicationStyle::isDark(dark));
        const std::unique_ptr<QStyle> plain(QStyleFactory::create(m_desktopStyle));
        const std::unique_ptr<QWidget> widget = makeControl(control);
        widget->setPalette(dark);
        const QImage image = drawn(*widget);
        // The desktop style alone draws these edges darker than the window: a check box or field is
        // then not seen at all.
        QVERIFY2(edgeContrast(image, outlined(control, *widget), dark.color(QPalette::Window)) >= 30,
            "the edge does not stand out from the window");
        const int contrast = edgeContrast(image, outlined(control, *widget), dark.color(QPalette::Window));
        widget->setStyle(plain.get());
        QVERIFY(edgeContrast(drawn(*widget), outlined(control, *widget), dark.color(QPalette::Window)) < contrast);
    }

    void lightPalettesDrawAsTheDesktopStyle_data() { outlinesStandOutOnDarkPalettes_data(); }

    void lightPalettesDrawAsTheDesktopStyle()
    {
        QFETCH(Control, control);
        const QPalette light = QApplication::style()->standardPalette();
        QVERIFY(!ApplicationStyle::isDark(light));
        const std::unique_ptr<QStyle> plain(QStyleFactory::create(m_desktopStyle));
        const std::unique_ptr<QWidget> widget = makeControl(control);
        widget->setPalette(light);
        const QImage mended = drawn(*widget);
        widget->setStyle(plain.get());
        QCOMPARE(drawn(*widget), mended);
    }

    void menuSeparatorsShowOnDarkPalettes()
    {
        const std::unique_ptr<QStyle> plain(QStyleFactory::create(m_desktopStyle));
        QRect separator;
        const QPalette dark = test::darkPalette();
        const QColor window = dark.color(QPalette::Window);
        const int mended = separatorContrast(menuDrawn(dark, nullptr, &separator), separator, window);
        QVERIFY2(mended >= 30, qPrintable(QStringLiteral("the separator stands %1 from the menu").arg(mended)));
        QVERIFY(separatorContrast(menuDrawn(dark, plain.get(), &separator), separator, window) < mended);
        // A light menu keeps the desktop style's own separator, pixel for pixel.
        const QPalette light = QApplication::style()->standardPalette();
        QCOMPARE(menuDrawn(light, nullptr, &separator), menuDrawn(light, plain.get(), &separator));
    }

    void buttonTitlesKeepClearOfTheBevel()
    {
        // A long title had a few pixels to either side of it; a short one keeps the style's least width.
        const std::unique_ptr<QStyle> plain(QStyleFactory::create(m_desktopStyle));
        QPushButton button(QStringLiteral("Allow Access to Contacts"));
        const int title = button.fontMetrics().horizontalAdvance(button.text());
        QVERIFY2(button.sizeHint().width() >= title + 2 * 12,
            qPrintable(QStringLiteral("%1 wide for a title of %2").arg(button.sizeHint().width()).arg(title)));
        button.setStyle(plain.get());
        QVERIFY(button.sizeHint().width() < title + 2 * 12);
        QPushButton shortTitle(QStringLiteral("OK"));
        const int least = shortTitle.sizeHint().width();
        shortTitle.setStyle(plain.get());
        QCOMPARE(least, shortTitle.sizeHint().width());
    }

    void popUpListKeepsTheWindowColour()
    {
        // The open list of a pop-up menu is framed as a menu, drawn over the window colour: the colour
        // the outlines are derived from must not show through as the menu's own.
        const QPalette dark = test::darkPalette();
        QApplication::setPalette(dark);
        QComboBox combo;
        combo.addItems({ QStringLiteral("Inbox Only"), QStringLiteral("All Mailboxes") });
        combo.show();
        combo.showPopup();
        QWidget *popup = combo.view()->parentWidget();
        QVERIFY(popup && popup->isVisible());
        const QImage image = popup->grab().toImage();
        const QColor edge = image.pixelColor(0, image.height() / 2);
        QVERIFY2(edge.lightness() < dark.color(QPalette::Window).lightness() + 20,
            qPrintable(QStringLiteral("the list is edged with %1").arg(edge.name())));
        combo.hidePopup();
        QApplication::setPalette(QApplication::style()->standardPalette());
    }
};

OSTREL_TEST_MAIN(ApplicationStyleTest)
#include "tst_applicationstyle.moc"
