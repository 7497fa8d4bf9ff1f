/*
 * Paints the rows of the message list (section headers, a loading row and messages) and tells the
 * view how tall each one is. Setting a style works out the fonts and row heights once; measuring
 * then only looks them up, while painting walks down the row with the same fonts and metrics. The
 * gaps summed in updateFonts() and those stepped through in paintMessage() must therefore change
 * together. Row contents are read from the list model by row number, the date stamp is formed
 * against the clock at each paint, and colours are cached for the palette last used.
 */
#include "ui/main/MessageRowDelegate.h"

#include "app/AvatarPicture.h"
#include "core/Clock.h"
#include "core/MailDate.h"
#include "ui/main/FlagImages.h"
#include "ui/main/Fonts.h"
#include "ui/main/MessageListModel.h"
#include "ui/main/RowLogos.h"
#include "ui/main/SystemColors.h"

#include <QtCore/QtMath>
#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtGui/QTextLayout>

namespace ostrel {

namespace {

constexpr int padding = 4;
constexpr int dotSize = 8;
constexpr int spacing = 7;
constexpr int sideInset = 10;

QFont nameFont(const MessageRowStyle &style, bool unread)
{
    // Bold needs both an unread message and the boldUnread setting. With the setting off, read and
    // unread names are both demi-bold, and the dot alone tells them apart.
    return Fonts::system(style.fontSize, unread && style.boldUnread ? QFont::Bold : QFont::DemiBold);
}

QFont subjectFont(const MessageRowStyle &style)
{
    return Fonts::system(style.fontSize - 0.5);
}

QFont previewFont(const MessageRowStyle &style)
{
    return Fonts::system(style.fontSize - 1);
}

QFont stampFont()
{
    return Fonts::system(11);
}

// The search terms' marks: what the terms find, on a yellow background in the text colour.
struct Marks {
    // These are references, so the terms and colours must outlive the struct; paintMessage() binds
    // them to the delegate's own style and colour cache.
    const QStringList &terms;
    const QColor &background;
    const QColor &text;
};

// The ranges are offsets into the very string that is laid out, so callers pass the shown text,
// after any cutting, and not the original. With no search terms the list is empty and the text
// draws plainly.
QList<QTextLayout::FormatRange> marked(const QString &text, const Marks &marks)
{
    QList<QTextLayout::FormatRange> formats;
    if (marks.terms.isEmpty())
        return formats;
    for (const TextRange &range : SearchHighlight::ranges(text, marks.terms)) {
        QTextLayout::FormatRange format;
        format.start = int(range.start);
        format.length = int(range.length);
        format.format.setBackground(marks.background);
        format.format.setForeground(marks.text);
        formats << format;
    }
    return formats;
}

// One line, cut with an ellipsis when too long, terms marked; `advance`, when asked for, receives the
// width of the text drawn. The text is shaped once when it fits, which is the common case: measuring
// it first and then drawing it would shape it twice, and shaping is most of what a row costs.
void drawLine(QPainter *painter, const QString &text, const QFont &font, const QColor &color, const QPointF &topLeft,
    qreal width, const Marks &marks, qreal *advance = nullptr)
{
    QTextOption once;
    once.setWrapMode(QTextOption::NoWrap);
    QTextLayout layout(text, font);
    layout.setTextOption(once);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(width + 1);
    layout.endLayout();
    painter->setPen(color);
    // When the text is too wide, the first layout is dropped and the elided string gets one of its
    // own. The reported advance is then that of the cut text, ellipsis included, so a mark placed
    // after it sits next to what is visible.
    if (line.naturalTextWidth() <= width) {
        layout.draw(painter, topLeft, marked(text, marks));
        if (advance)
            *advance = QFontMetricsF(font).horizontalAdvance(text);
        return;
    }
    const QString shown = QFontMetricsF(font).elidedText(text, Qt::ElideRight, width);
    QTextLayout cut(shown, font);
    cut.setTextOption(once);
    cut.beginLayout();
    cut.createLine().setLineWidth(width + 1);
    cut.endLayout();
    cut.draw(painter, topLeft, marked(shown, marks));
    if (advance)
        *advance = QFontMetricsF(font).horizontalAdvance(shown);
}

// A short text laid out once: its width, then drawn where that width puts it.
struct ShapedText {
    // The line is a handle into the layout, so both have to live together, with the layout
    // declared first. No wrap mode is set here; the huge line width is what keeps the text on one
    // line.
    ShapedText(const QString &text, const QFont &font)
        : layout(text, font)
    {
        layout.beginLayout();
        line = layout.createLine();
        line.setLineWidth(1e6);
        layout.endLayout();
    }
    qreal width() const { return line.naturalTextWidth(); }
    QTextLayout layout;
    QTextLine line;
};

// The flag and the completion disc are painted directly into the rectangle, whereas other symbols
// arrive as a pixmap tinted for the device's pixel ratio and are placed at its top left corner.
void drawSymbol(QPainter *painter, const QString &symbol, const QColor &color, const QRectF &rect)
{
    if (symbol == QLatin1String("flag.fill")) {
        FlagImages::paintFlag(*painter, rect, color);
        return;
    }
    if (symbol == QLatin1String("checkmark.circle.fill")) {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(color);
        painter->drawEllipse(rect);
        // All sizes follow the rectangle. For a mark 10 wide, the tick is about 1.43 thick and
        // runs from (2.8, 5.2) through (4.4, 6.8) to (7.2, 3.4); below a width of 8.4 the
        // thickness stays at 1.2.
        QPen pen(Qt::white, qMax(1.2, rect.width() / 7));
        pen.setCapStyle(Qt::RoundCap);
        painter->setPen(pen);
        const QPointF a(rect.left() + rect.width() * 0.28, rect.top() + rect.height() * 0.52);
        const QPointF b(rect.left() + rect.width() * 0.44, rect.top() + rect.height() * 0.68);
        const QPointF c(rect.left() + rect.width() * 0.72, rect.top() + rect.height() * 0.34);
        painter->drawPolyline(QList<QPointF> { a, b, c });
        painter->restore();
        return;
    }
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    painter->drawPixmap(rect.topLeft(), FlagImages::tinted(symbol, color, int(rect.width()), ratio));
}

} // namespace

MessageRowDelegate::MessageRowDelegate(
    const MessageListModel &list, const Clock &clock, RowLogos &logos, QObject *parent)
    : QStyledItemDelegate(parent)
    , m_list(list)
    , m_clock(clock)
    , m_logos(logos)
{
    // Passing the member to its own setter changes no setting, but fills in the fonts and heights,
    // so that sizeHint() has real values before a style is supplied.
    setStyle(m_style);
}

QString MessageRowDelegate::stamp(const Email &email) const
{
    // A message without a date gets an empty stamp, which takes no width and leaves the room to
    // the sender's name.
    if (!email.hasDate())
        return {};
    return MailDate::shared().listStamp(email.date(), m_clock.now());
}

// This can change the row heights, yet it signals nothing to a view; the caller has to see to it
// that the rows are laid out again.
void MessageRowDelegate::setStyle(const MessageRowStyle &style)
{
    m_style = style;
    updateFonts();
}

void MessageRowDelegate::updateFonts()
{
    const MessageRowStyle &style = m_style;
    m_fonts.unreadName = nameFont(style, true);
    m_fonts.readName = nameFont(style, false);
    m_fonts.subject = subjectFont(style);
    m_fonts.preview = previewFont(style);
    m_fonts.stamp = stampFont();
    m_fonts.header = Fonts::system(12, QFont::DemiBold);
    m_fonts.headerCount = Fonts::monospacedDigits(12);
    m_fonts.initials = AvatarPicture::initialsFont(QGuiApplication::font(), pictureSize);
    m_fonts.loading = Fonts::system(11);
    m_fonts.stampHeight = QFontMetricsF(m_fonts.stamp).height();
    // Measured with the unread font even for read messages, so that reading a message does not
    // alter its row's height.
    m_fonts.line1 = qMax(QFontMetricsF(m_fonts.unreadName).height(), m_fonts.stampHeight);
    m_fonts.line2 = QFontMetricsF(m_fonts.subject).height();
    m_fonts.previewSpacing = QFontMetricsF(m_fonts.preview).lineSpacing();
    const int line1 = qCeil(m_fonts.line1);
    const int line2 = qCeil(m_fonts.line2);
    // Each part is rounded up, so the fractional steps used in painting stay inside the row. With
    // line heights of 16 and 15 and two preview lines spaced 14.5 apart, this gives 4 + 16 + 2 +
    // 15 + 2 + 29 + 4 = 72, and 78 with the air between rows. The preview's space is kept even
    // when a message has none, so message rows all have one height.
    int height = padding + line1 + 2 + line2;
    if (style.previewLines >= 1)
        height += 2 + qCeil(style.previewLines * m_fonts.previewSpacing);
    height += padding;
    // The picture starts one pixel below the padding, hence the extra 1. It only sets a lower
    // limit: rows with enough text are tall enough already.
    if (style.showsContactPhotos)
        height = qMax(height, padding + 1 + pictureSize + padding);
    m_messageHeight = height + 2 * 3; // a little air between rows
    m_headerHeight = QFontMetrics(m_fonts.header).height() + 10;
}

// Holds one entry, keyed by palette and colour group, because the same palette gives other colours
// once its current group changes. The returned reference points into that entry, so a later call
// with another palette overwrites what an earlier caller still holds.
const MessageRowDelegate::RowColours &MessageRowDelegate::colours(const QPalette &palette) const
{
    if (m_colours.palette == palette.cacheKey() && m_colours.group == palette.currentColorGroup())
        return m_colours;
    RowColours &c = m_colours;
    c.palette = palette.cacheKey();
    c.group = palette.currentColorGroup();
    c.text = palette.color(QPalette::Text);
    c.windowText = palette.color(QPalette::WindowText);
    c.secondary = SystemColors::secondary(palette);
    c.tertiary = SystemColors::tertiary(palette);
    c.accent = SystemColors::accent(palette);
    c.selected = c.accent;
    c.selected.setAlphaF(0.16);
    c.selectedFocused = c.accent;
    c.selectedFocused.setAlphaF(0.28);
    c.mark = SystemColors::highlightYellow();
    c.mark.setAlphaF(0.45);
    c.green = SystemColors::named(QStringLiteral("green"), palette);
    return c;
}

QSize MessageRowDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const
{
    switch (m_list.kind(index.row())) {
    case MessageListModel::Kind::header:
        return { 100, headerHeight() };
    case MessageListModel::Kind::loading:
        return { 100, 28 };
    case MessageListModel::Kind::message:
        break;
    }
    return { 100, m_messageHeight };
}

void MessageRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const int row = index.row();
    // The painting methods change pen, brush, font and render hints without putting them back, and
    // paintMessage() may return early. This pair keeps those changes from reaching the next row.
    painter->save();
    switch (m_list.kind(row)) {
    case MessageListModel::Kind::header:
        paintHeader(painter, option, row);
        break;
    case MessageListModel::Kind::loading:
        painter->setPen(colours(option.palette).secondary);
        painter->setFont(m_fonts.loading);
        painter->drawText(option.rect, Qt::AlignCenter, QStringLiteral("…"));
        break;
    case MessageListModel::Kind::message:
        paintMessage(painter, option, row);
        break;
    }
    painter->restore();
}

void MessageRowDelegate::paintHeader(QPainter *painter, const QStyleOptionViewItem &option, int row) const
{
    const RowColours &c = colours(option.palette);
    const bool collapsed = m_list.isCollapsed(row);
    const QRect rect = option.rect.adjusted(sideInset, 0, -sideInset, 0);
    // The chevron: pointing right when collapsed, down when expanded.
    painter->setRenderHint(QPainter::Antialiasing);
    QPen pen(c.secondary, 1.6);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter->setPen(pen);
    const QPointF centre(rect.left() + 5, rect.center().y() + 0.5);
    QList<QPointF> chevron = collapsed
        ? QList<QPointF> { centre + QPointF(-2, -4), centre + QPointF(2, 0), centre + QPointF(-2, 4) }
        : QList<QPointF> { centre + QPointF(-4, -2), centre + QPointF(0, 2), centre + QPointF(4, -2) };
    painter->drawPolyline(chevron);

    const QFont &font = m_fonts.header;
    painter->setFont(font);
    painter->setPen(c.windowText);
    const QString title = m_list.group(row).title();
    // Inset 10 plus 15 puts the title 25 pixels in, the same place where a message's picture or
    // text begins after its inset, dot and spacing (10 + 8 + 7).
    const QRect textRect = rect.adjusted(15, 0, 0, 0);
    painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, title);
    if (collapsed) {
        painter->setFont(m_fonts.headerCount);
        painter->setPen(c.tertiary);
        const int after = QFontMetrics(font).horizontalAdvance(title) + 5;
        painter->drawText(textRect.adjusted(after, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
            QString::number(m_list.sectionCount(row)));
    }
}

void MessageRowDelegate::paintMessage(QPainter *painter, const QStyleOptionViewItem &option, int row) const
{
    const MessageItem *item = m_list.item(row);
    if (!item)
        return;
    const Email &email = item->email;
    const RowColours &c = colours(option.palette);
    const bool selected = option.state & QStyle::State_Selected;
    QRect rect = option.rect.adjusted(4, 3, -4, -3);
    painter->setRenderHint(QPainter::Antialiasing);
    if (selected) {
        // Either state is enough, so the selection keeps its stronger tint in an active window
        // even while the keyboard focus is elsewhere.
        const bool focused = option.state & QStyle::State_HasFocus || option.state & QStyle::State_Active;
        painter->setPen(Qt::NoPen);
        painter->setBrush(focused ? c.selectedFocused : c.selected);
        painter->drawRoundedRect(rect, 6, 6);
    }
    // The selection's rectangle is already 4 pixels in, so only the remaining 6 are added to bring
    // the content to sideInset.
    rect.adjust(sideInset - 4, padding, -(sideInset - 4), -padding);
    qreal x = rect.left();

    // The unread dot keeps its place whether or not it is drawn.
    if (email.isUnread()) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(c.accent);
        painter->drawEllipse(QRectF(x, rect.top() + 4, dotSize, dotSize));
    }
    x += dotSize + spacing;

    if (m_style.showsContactPhotos) {
        const std::optional<EmailAddress> person = MessageRowFormat::pictureAddress(email, m_style);
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        AvatarPicture::paint(*painter, QRectF(x, rect.top() + 1, pictureSize, pictureSize), person,
            m_logos.logo(person, pictureSize, ratio), c.windowText, m_fonts.initials);
        x += pictureSize + spacing;
    }

    const qreal width = rect.right() - x;
    const Marks marks { m_style.highlightTerms, c.mark, c.text };
    qreal y = rect.top();

    // Line 1: name, answered mark, date.
    const ShapedText date(stamp(email), m_fonts.stamp);
    const qreal dateWidth = date.width();
    const QFont &name = email.isUnread() && m_style.boldUnread ? m_fonts.unreadName : m_fonts.readName;
    const qreal line1 = m_fonts.line1;
    const qreal answered = email.isAnswered() ? 9 + 6 : 0;
    qreal nameWidth = 0;
    // With a width of 300, a date of 50 and an answered mark, the name may take 300 - 50 - 10 - 15
    // = 225. The mark then ends at 240 at the latest, leaving 10 before the date. The limit stops
    // at zero in a very narrow column.
    drawLine(painter, MessageRowFormat::senderText(email, m_style), name, c.text, QPointF(x, y),
        qMax(0.0, width - dateWidth - 4 - 6 - answered), marks, email.isAnswered() ? &nameWidth : nullptr);
    if (email.isAnswered())
        drawSymbol(painter, QStringLiteral("arrowshape.turn.up.left"), c.secondary,
            QRectF(x + nameWidth + 6, y + (line1 - 9) / 2, 9, 9));
    painter->setPen(c.secondary);
    // QRect::right() is the last pixel inside the rectangle, so 1 is added to make the stamp end
    // flush with the edge. The smaller stamp is centred on the height of the line.
    date.layout.draw(painter, QPointF(rect.right() + 1 - dateWidth, y + (line1 - m_fonts.stampHeight) / 2));
    y += line1 + 2;

    // Line 2: subject, then the attachment mark and the completion or flag mark.
    const QFont &subject = m_fonts.subject;
    const qreal line2 = m_fonts.line2;
    qreal marksWidth = 0;
    const bool attachment = email.hasAttachment.value_or(false);
    std::optional<QColor> mark;
    QString markSymbol;
    // Completion wins over a flag: a message with both shows only the green tick.
    if (email.isCompleted()) {
        mark = c.green;
        markSymbol = QStringLiteral("checkmark.circle.fill");
    } else if (const std::optional<FlagColor> flag = email.flagColor()) {
        mark = SystemColors::named(flag->color(), option.palette);
        markSymbol = QStringLiteral("flag.fill");
    }
    if (attachment)
        marksWidth += 10 + 5;
    if (mark)
        marksWidth += 10 + 5;
    drawLine(painter, email.displaySubject(), subject, c.text, QPointF(x, y), qMax(0.0, width - marksWidth), marks);
    // Marks are placed from the right edge inwards. With both present and the edge at 300, the
    // flag or tick covers 290 to 300 and the paperclip 275 to 285, while the subject gives up 30
    // and ends by 270. A paperclip alone moves to the edge.
    qreal mx = rect.right();
    if (mark) {
        mx -= 10;
        drawSymbol(painter, markSymbol, *mark, QRectF(mx, y + (line2 - 10) / 2, 10, 10));
        mx -= 5;
    }
    if (attachment) {
        mx -= 10;
        drawSymbol(painter, QStringLiteral("paperclip"), c.secondary, QRectF(mx, y + (line2 - 10) / 2, 10, 10));
    }
    y += line2 + 2;

    // Preview: at most previewLines lines, the last one cut with an ellipsis. The lines above the last
    // are laid out with the text wrapped at words; whatever text is left goes on the last line, shaped
    // on its own, so that nothing is laid out twice.
    const QString preview = email.displayPreview().value_or(QString());
    if (m_style.previewLines < 1 || preview.isEmpty())
        return;
    const QFont &font = m_fonts.preview;
    const qreal lineSpacing = m_fonts.previewSpacing;
    QString flat = preview;
    flat.replace(QLatin1Char('\n'), QLatin1Char(' '));
    painter->setPen(c.secondary);
    int lines = 0;
    int end = 0;
    if (m_style.previewLines > 1) {
        QTextLayout layout(flat, font);
        QTextOption wrap;
        wrap.setWrapMode(QTextOption::WordWrap);
        layout.setTextOption(wrap);
        layout.beginLayout();
        // One line is held back for the elided remainder: with previewLines at 3, at most two are
        // wrapped here. With previewLines at 1 this block is skipped and the whole text goes to
        // drawLine().
        while (lines < m_style.previewLines - 1 && end < flat.size()) {
            QTextLine line = layout.createLine();
            if (!line.isValid())
                break;
            // The width must be set before the length is read, since setting it is what breaks the
            // line.
            line.setLineWidth(width);
            line.setPosition(QPointF(0, lines * lineSpacing));
            end = line.textStart() + line.textLength();
            ++lines;
        }
        layout.endLayout();
        layout.draw(painter, QPointF(x, y), marked(flat, marks));
    }
    // If the wrapped lines used up the text, end equals its size and no last line is drawn.
    if (end < flat.size())
        drawLine(painter, flat.mid(end), font, c.secondary, QPointF(x, y + lines * lineSpacing), width, marks);
}

} // namespace ostrel
