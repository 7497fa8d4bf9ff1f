/*
 * Makes the fonts, labels, notices, small buttons and busy bars of the tabs. A notice stores its
 * allowed width on the detail label, and setNoticeDetail() reads it back whenever the text is
 * replaced, so the label is sized anew for each text.
 */
#include "ui/rules/RulesStyle.h"

#include "app/PlainText.h"

#include <QtGui/QFontDatabase>
#include <QtWidgets/QApplication>
#include <QtWidgets/QVBoxLayout>
#include <algorithm>

namespace ostrel::rulesui {

QFont font(qreal pixels, QFont::Weight weight)
{
    QFont f = QApplication::font();
    // Qt takes whole pixels here, so a fractional size is rounded: 12.5 becomes 13.
    f.setPixelSize(qRound(pixels));
    f.setWeight(weight);
    return f;
}

QFont monospace(qreal pixels)
{
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setPixelSize(qRound(pixels));
    return f;
}

QLabel *secondaryLabel(const QString &text, qreal pixels, QWidget *parent)
{
    // Notes and footnotes name accounts and mailboxes as their servers call them.
    QLabel *label = PlainText::label(text, parent);
    label->setFont(font(pixels));
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

QWidget *notice(const QString &title, const QString &detail, int spacing, int detailWidth, QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *outer = new QVBoxLayout(box);
    outer->setSpacing(0);
    // This stretch and the equal one at the end share the spare height, which keeps the two lines
    // in the middle.
    outer->addStretch(1);
    auto *titleLabel = secondaryLabel(title, 14, box);
    titleLabel->setFont(font(14, QFont::Medium));
    titleLabel->setAlignment(Qt::AlignHCenter);
    titleLabel->setObjectName(QStringLiteral("noticeTitle"));
    auto *detailLabel = secondaryLabel(QString(), 11, box);
    detailLabel->setAlignment(Qt::AlignHCenter);
    detailLabel->setWordWrap(true);
    detailLabel->setObjectName(QStringLiteral("noticeDetail"));
    // The width must be stored before setNoticeDetail() runs; a missing property reads as 0 and
    // would squeeze the label to one pixel.
    detailLabel->setProperty("noticeWidth", detailWidth);
    setNoticeDetail(detailLabel, detail);
    outer->addWidget(titleLabel, 0, Qt::AlignHCenter);
    outer->addSpacing(spacing);
    outer->addWidget(detailLabel, 0, Qt::AlignHCenter);
    outer->addStretch(1);
    return box;
}

void setNoticeDetail(QLabel *label, const QString &text)
{
    // A wrapped label is given its width outright: one line when the text fits, else the widest allowed.
    const int widest = label->property("noticeWidth").toInt();
    // Measured in the label's own font, so the font must be set first. With 300 allowed, a text
    // 180 wide gets 184 and stays on one line, while one 700 wide gets 300 and wraps. The height
    // is asked for after setText(), as it depends on the new text.
    const int needed = label->fontMetrics().horizontalAdvance(text) + 4;
    const int width = std::max(1, std::min(widest, needed));
    label->setText(text);
    label->setFixedSize(width, label->heightForWidth(width));
}

void makeSmall(QWidget *button)
{
    button->setFont(font(11));
    button->setAttribute(Qt::WA_MacSmallSize);
}

QProgressBar *busyBar(QWidget *parent, int width)
{
    auto *bar = new QProgressBar(parent);
    // An empty range makes Qt show a bar in constant motion instead of a percentage.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedSize(width, 6);
    bar->setAccessibleName(QStringLiteral("Working"));
    return bar;
}

} // namespace ostrel::rulesui
