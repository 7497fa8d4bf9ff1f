#include "ui/main/MessageRowDelegate.h"

#include "app/SymbolIcons.h"
#include "core/AvatarPalette.h"
#include "core/Clock.h"
#include "core/MailDate.h"
#include "ui/main/FlagImages.h"
#include "ui/main/Fonts.h"
#include "ui/main/MessageListModel.h"
#include "ui/main/SystemColors.h"

#include <QtCore/QStringBuilder>
#include <QtCore/QtMath>
#include <QtGui/QPainter>
#include <QtGui/QTextLayout>
#include <QtWidgets/QAbstractScrollArea>
#include <QtWidgets/QApplication>

namespace ostrel {

namespace {

constexpr int padding = 4;
constexpr int dotSize = 8;
constexpr int spacing = 7;
constexpr int avatarSize = 30;
constexpr int sideInset = 10;

QFont nameFont(const MessageRowStyle &style, bool unread)
{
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

QList<QTextLayout::FormatRange> marks(const QString &text, const QStringList &terms, const QPalette &palette)
{
    QList<QTextLayout::FormatRange> formats;
    if (terms.isEmpty())
        return formats;
    QColor background = SystemColors::highlightYellow();
    background.setAlphaF(0.45);
    for (const TextRange &range : SearchHighlight::ranges(text, terms)) {
        QTextLayout::FormatRange format;
        format.start = int(range.start);
        format.length = int(range.length);
        format.format.setBackground(background);
        format.format.setForeground(palette.color(QPalette::Text));
        formats << format;
    }
    return formats;
}

// One line, cut with an ellipsis when too long, terms marked; `advance`, when asked for, receives the
// width of the text drawn. The text is shaped once when it fits, which is the common case: measuring
// it first and then drawing it would shape it twice, and shaping is most of what a row costs.
void drawLine(QPainter *painter, const QString &text, const QFont &font, const QColor &color, const QPointF &topLeft,
    qreal width, const QStringList &terms, const QPalette &palette, qreal *advance = nullptr)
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
    if (line.naturalTextWidth() <= width) {
        layout.draw(painter, topLeft, marks(text, terms, palette));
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
    cut.draw(painter, topLeft, marks(shown, terms, palette));
    if (advance)
        *advance = QFontMetricsF(font).horizontalAdvance(shown);
}

// A short text laid out once: its width, then drawn where that width puts it.
struct ShapedText {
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

MessageRowDelegate::MessageRowDelegate(const MessageListModel &list, const Clock &clock, QObject *parent)
    : QStyledItemDelegate(parent)
    , m_list(list)
    , m_clock(clock)
{
    setStyle(m_style);
}

void MessageRowDelegate::setCachesRows(bool caches)
{
    m_cachesRows = caches;
    if (!caches)
        m_pictures.clear();
}

QString MessageRowDelegate::stamp(const Email &email) const
{
    if (!email.hasDate())
        return {};
    const QDateTime date = email.date();
    const QDateTime now = m_clock.now();
    const qint64 minute = now.toMSecsSinceEpoch() / 60000;
    if (minute != m_stampsMinute) {
        m_stamps.clear();
        m_stampsMinute = minute;
    }
    const qint64 at = date.toMSecsSinceEpoch();
    auto found = m_stamps.constFind(at);
    if (found != m_stamps.cend())
        return *found;
    if (m_stamps.size() > 4096)
        m_stamps.clear();
    return *m_stamps.insert(at, MailDate::shared().listStamp(date, now));
}

void MessageRowDelegate::setStyle(const MessageRowStyle &style)
{
    m_style = style;
    // The fonts follow from the style alone: a row drawn in a style met before can be copied again.
    m_styleKey = QString::number(style.fontSize) % QLatin1Char(' ') % QString::number(style.previewLines)
        % QLatin1Char(' ') % QString::number(int(style.boldUnread) | int(style.smartAddresses) << 1
            | int(style.showsContactPhotos) << 2 | int(style.showsRecipients) << 3)
        % QLatin1Char(' ') % style.highlightTerms.join(QChar(0x1e));
    m_fonts.unreadName = nameFont(style, true);
    m_fonts.readName = nameFont(style, false);
    m_fonts.subject = subjectFont(style);
    m_fonts.preview = previewFont(style);
    m_fonts.stamp = stampFont();
    m_fonts.header = Fonts::system(12, QFont::DemiBold);
    m_fonts.headerCount = Fonts::monospacedDigits(12);
    m_fonts.initials = Fonts::system(12, QFont::DemiBold);
    m_fonts.stampHeight = QFontMetricsF(m_fonts.stamp).height();
    m_fonts.line1 = qMax(QFontMetricsF(m_fonts.unreadName).height(), m_fonts.stampHeight);
    m_fonts.line2 = QFontMetricsF(m_fonts.subject).height();
    m_fonts.previewSpacing = QFontMetricsF(m_fonts.preview).lineSpacing();
    const int line1 = qCeil(m_fonts.line1);
    const int line2 = qCeil(m_fonts.line2);
    int height = padding + line1 + 2 + line2;
    if (style.previewLines >= 1)
        height += 2 + qCeil(style.previewLines * m_fonts.previewSpacing);
    height += padding;
    if (style.showsContactPhotos)
        height = qMax(height, padding + 1 + avatarSize + padding);
    m_messageHeight = height + 2 * 3; // a little air between rows
    m_headerHeight = QFontMetrics(m_fonts.header).height() + 10;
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
    const MessageListModel::Kind kind = m_list.kind(row);
    const QString key = keepsPictures(painter, option) ? pictureKey(option, kind, row) : QString();
    if (!key.isEmpty()) {
        m_pictures.draw(*painter, option.rect, option.palette.color(QPalette::Base), key,
            [&](QPainter &onPicture, const QRect &at) {
                QStyleOptionViewItem moved = option;
                moved.rect = at;
                paintRow(&onPicture, moved, kind, row);
            });
        return;
    }
    painter->save();
    // On the list the rows lay down their own background (the list fills only around them); a row
    // painted elsewhere, a dragged one, keeps a clear background.
    if (paintsOnList(painter, option))
        painter->fillRect(option.rect, option.palette.brush(QPalette::Base));
    paintRow(painter, option, kind, row);
    painter->restore();
}

void MessageRowDelegate::paintRow(
    QPainter *painter, const QStyleOptionViewItem &option, MessageListModel::Kind kind, int row) const
{
    switch (kind) {
    case MessageListModel::Kind::header:
        paintHeader(painter, option, row);
        break;
    case MessageListModel::Kind::loading: {
        const QColor color = SystemColors::secondary(option.palette);
        painter->setPen(color);
        painter->setFont(Fonts::system(11));
        painter->drawText(option.rect, Qt::AlignCenter, QStringLiteral("…"));
        break;
    }
    case MessageListModel::Kind::message:
        paintMessage(painter, option, row);
        break;
    }
}

bool MessageRowDelegate::paintsOnList(QPainter *painter, const QStyleOptionViewItem &option)
{
    const auto *view = qobject_cast<const QAbstractScrollArea *>(option.widget);
    return view && painter->device() == view->viewport();
}

bool MessageRowDelegate::keepsPictures(QPainter *painter, const QStyleOptionViewItem &option) const
{
    // Only rows painted onto the list itself: a dragged row is painted onto a clear picture, and a
    // background other than one colour would not match the picture's.
    return m_cachesRows && paintsOnList(painter, option)
        && option.palette.brush(QPalette::Base).style() == Qt::SolidPattern && !option.rect.isEmpty();
}

QString MessageRowDelegate::pictureKey(const QStyleOptionViewItem &option, MessageListModel::Kind kind, int row) const
{
    const QChar gap(0x1f);
    if (kind == MessageListModel::Kind::header)
        return QStringLiteral("header") % gap % m_list.group(row).title() % gap
            % QString::number(m_list.isCollapsed(row) ? m_list.sectionCount(row) : -1) % gap
            % PaintedPictures::paletteKey(option.palette);
    const MessageItem *item = m_list.item(row);
    if (kind != MessageListModel::Kind::message || !item)
        return {};
    const Email &email = item->email;
    const std::optional<EmailAddress> from = email.primaryFrom();
    QString key;
    key.reserve(256);
    const int state = (option.state & QStyle::State_Selected ? 1 : 0)
        | (option.state & (QStyle::State_HasFocus | QStyle::State_Active) ? 2 : 0);
    const int marks = (email.isUnread() ? 1 : 0) | (email.isAnswered() ? 2 : 0)
        | (email.hasAttachment.value_or(false) ? 4 : 0) | (email.isCompleted() ? 8 : 0);
    const std::optional<FlagColor> flag = email.flagColor();
    // The row's identity is not part of it: rows that show the same things look the same.
    key += m_styleKey % gap % QString::number(state) % gap % QString::number(marks) % gap
        % PaintedPictures::paletteKey(option.palette) % gap;
    if (flag)
        key += flag->color();
    if (from)
        key += gap % from->email % gap % from->displayName();
    key += gap % stamp(email) % gap % MessageRowFormat::senderText(email, m_style) % gap
        % email.displaySubject() % gap % email.displayPreview().value_or(QString());
    return key;
}

void MessageRowDelegate::paintHeader(QPainter *painter, const QStyleOptionViewItem &option, int row) const
{
    const bool collapsed = m_list.isCollapsed(row);
    const QRect rect = option.rect.adjusted(sideInset, 0, -sideInset, 0);
    const QColor secondary = SystemColors::secondary(option.palette);
    // The chevron: pointing right when collapsed, down when expanded.
    painter->setRenderHint(QPainter::Antialiasing);
    QPen pen(secondary, 1.6);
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
    painter->setPen(option.palette.color(QPalette::WindowText));
    const QString title = m_list.group(row).title();
    const QRect textRect = rect.adjusted(15, 0, 0, 0);
    painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, title);
    if (collapsed) {
        painter->setFont(m_fonts.headerCount);
        painter->setPen(SystemColors::tertiary(option.palette));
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
    const QPalette &palette = option.palette;
    const bool selected = option.state & QStyle::State_Selected;
    QRect rect = option.rect.adjusted(4, 3, -4, -3);
    painter->setRenderHint(QPainter::Antialiasing);
    if (selected) {
        QColor fill = SystemColors::accent(palette);
        fill.setAlphaF(option.state & QStyle::State_HasFocus || option.state & QStyle::State_Active ? 0.28 : 0.16);
        painter->setPen(Qt::NoPen);
        painter->setBrush(fill);
        painter->drawRoundedRect(rect, 6, 6);
    }
    const QColor text = palette.color(QPalette::Text);
    const QColor secondary = SystemColors::secondary(palette);
    rect.adjust(sideInset - 4, padding, -(sideInset - 4), -padding);
    qreal x = rect.left();

    // The unread dot keeps its place whether or not it is drawn.
    if (email.isUnread()) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(SystemColors::accent(palette));
        painter->drawEllipse(QRectF(x, rect.top() + 4, dotSize, dotSize));
    }
    x += dotSize + spacing;

    if (m_style.showsContactPhotos) {
        const std::optional<EmailAddress> from = email.primaryFrom();
        const QString key = from ? from->email : QStringLiteral("?");
        const AvatarColor c = AvatarPalette::color(key);
        const QRectF circle(x, rect.top() + 1, avatarSize, avatarSize);
        painter->setPen(Qt::NoPen);
        painter->setBrush(QColor::fromRgbF(c.red, c.green, c.blue, c.alpha));
        painter->drawEllipse(circle);
        const QString name = from ? from->displayName() : QString();
        QString initials;
        for (const QString &part : name.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            if (part.at(0).isLetterOrNumber())
                initials += part.at(0).toUpper();
            if (initials.size() == 2)
                break;
        }
        if (initials.isEmpty())
            initials = QStringLiteral("?");
        painter->setPen(Qt::white);
        painter->setFont(m_fonts.initials);
        painter->drawText(circle, Qt::AlignCenter, initials);
        x += avatarSize + spacing;
    }

    const qreal width = rect.right() - x;
    const QStringList &terms = m_style.highlightTerms;
    qreal y = rect.top();

    // Line 1: name, answered mark, date.
    const ShapedText date(stamp(email), m_fonts.stamp);
    const qreal dateWidth = date.width();
    const QFont &name = email.isUnread() && m_style.boldUnread ? m_fonts.unreadName : m_fonts.readName;
    const qreal line1 = m_fonts.line1;
    const qreal answered = email.isAnswered() ? 9 + 6 : 0;
    qreal nameWidth = 0;
    drawLine(painter, MessageRowFormat::senderText(email, m_style), name, text, QPointF(x, y),
        qMax(0.0, width - dateWidth - 4 - 6 - answered), terms, palette, email.isAnswered() ? &nameWidth : nullptr);
    if (email.isAnswered())
        drawSymbol(painter, QStringLiteral("arrowshape.turn.up.left"), secondary,
            QRectF(x + nameWidth + 6, y + (line1 - 9) / 2, 9, 9));
    painter->setPen(secondary);
    date.layout.draw(painter, QPointF(rect.right() + 1 - dateWidth, y + (line1 - m_fonts.stampHeight) / 2));
    y += line1 + 2;

    // Line 2: subject, then the attachment mark and the completion or flag mark.
    const QFont &subject = m_fonts.subject;
    const qreal line2 = m_fonts.line2;
    qreal marksWidth = 0;
    const bool attachment = email.hasAttachment.value_or(false);
    std::optional<QColor> mark;
    QString markSymbol;
    if (email.isCompleted()) {
        mark = SystemColors::named(QStringLiteral("green"), palette);
        markSymbol = QStringLiteral("checkmark.circle.fill");
    } else if (const std::optional<FlagColor> flag = email.flagColor()) {
        mark = SystemColors::named(flag->color(), palette);
        markSymbol = QStringLiteral("flag.fill");
    }
    if (attachment)
        marksWidth += 10 + 5;
    if (mark)
        marksWidth += 10 + 5;
    drawLine(
        painter, email.displaySubject(), subject, text, QPointF(x, y), qMax(0.0, width - marksWidth), terms, palette);
    qreal mx = rect.right();
    if (mark) {
        mx -= 10;
        drawSymbol(painter, markSymbol, *mark, QRectF(mx, y + (line2 - 10) / 2, 10, 10));
        mx -= 5;
    }
    if (attachment) {
        mx -= 10;
        drawSymbol(painter, QStringLiteral("paperclip"), secondary, QRectF(mx, y + (line2 - 10) / 2, 10, 10));
    }
    y += line2 + 2;

    // Preview: at most previewLines lines, the last one cut with an ellipsis. The lines above the last
    // are laid out with the text wrapped at words; whatever text is left goes on the last line, shaped
    // on its own, so that nothing is laid out twice.
    const QString preview = email.displayPreview().value_or(QString());
    if (m_style.previewLines < 1 || preview.isEmpty())
        return;
    const QFont &font = m_fonts.preview;
    const qreal lineSpacing = QFontMetricsF(font).lineSpacing();
    QString flat = preview;
    flat.replace(QLatin1Char('\n'), QLatin1Char(' '));
    painter->setPen(secondary);
    int lines = 0;
    int end = 0;
    if (m_style.previewLines > 1) {
        QTextLayout layout(flat, font);
        QTextOption wrap;
        wrap.setWrapMode(QTextOption::WordWrap);
        layout.setTextOption(wrap);
        layout.beginLayout();
        while (lines < m_style.previewLines - 1 && end < flat.size()) {
            QTextLine line = layout.createLine();
            if (!line.isValid())
                break;
            line.setLineWidth(width);
            line.setPosition(QPointF(0, lines * lineSpacing));
            end = line.textStart() + line.textLength();
            ++lines;
        }
        layout.endLayout();
        layout.draw(painter, QPointF(x, y), marks(flat, terms, palette));
    }
    if (end < flat.size())
        drawLine(painter, flat.mid(end), font, secondary, QPointF(x, y + lines * lineSpacing), width, terms, palette);
}

} // namespace ostrel
