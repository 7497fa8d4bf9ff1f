#pragma once
// Paints the message list's rows: date section headers, message rows (unread dot, the picture of the
// person the row names, name, date, subject with its marks, preview lines, search terms marked) and the
// loading row. Every message row of one style has the same height, whether or not it has a preview.
// Fonts and metrics are made once per style and application font, colours once per palette.

#include "ui/main/MessageRowFormat.h"

#include "ui/main/MessageListModel.h"

#include <QtGui/QColor>
#include <QtGui/QFont>
#include <QtWidgets/QStyledItemDelegate>

namespace ostrel {

class Clock;
class RowLogos;

class MessageRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    MessageRowDelegate(const MessageListModel &list, const Clock &clock, RowLogos &logos, QObject *parent = nullptr);

    // Read when rows are measured and painted; set again when a setting changes.
    void setStyle(const MessageRowStyle &style);
    const MessageRowStyle &style() const { return m_style; }
    // The application's font changed: the rows' fonts and heights are made again from it.
    void updateFonts();

    int messageRowHeight() const { return m_messageHeight; }
    int headerHeight() const { return m_headerHeight; }
    // The side of a row's picture, in pixels.
    static constexpr int pictureSize = 30;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // The row's date text; none for a message that carries no date at all (it sorts as the oldest).
    QString stamp(const Email &email) const;

private:
    void paintHeader(QPainter *painter, const QStyleOptionViewItem &option, int row) const;
    void paintMessage(QPainter *painter, const QStyleOptionViewItem &option, int row) const;

    struct RowFonts {
        QFont unreadName, readName, subject, preview, stamp, header, headerCount, initials, loading;
        qreal line1 = 0, line2 = 0, previewSpacing = 0, stampHeight = 0;
    };
    struct RowColours {
        qint64 palette = -1;
        QPalette::ColorGroup group = QPalette::Active;
        QColor text, windowText, secondary, tertiary, accent, selected, selectedFocused, mark, green;
    };
    // The colours of `palette`, made again only when it is another palette than the last one.
    const RowColours &colours(const QPalette &palette) const;

    const MessageListModel &m_list;
    const Clock &m_clock;
    RowLogos &m_logos;
    MessageRowStyle m_style;
    RowFonts m_fonts;
    mutable RowColours m_colours;
    int m_messageHeight = 0;
    int m_headerHeight = 0;
};

} // namespace ostrel
