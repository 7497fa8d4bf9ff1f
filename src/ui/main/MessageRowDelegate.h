#pragma once
// Paints the message list's rows: date section headers, message rows (unread dot, sender picture,
// name, date, subject with its marks, preview lines, search terms marked) and the loading row. Every
// message row of one style has the same height, whether or not it has a preview.

#include "ui/main/MessageRowFormat.h"

#include "ui/main/MessageListModel.h"
#include "ui/main/PaintedPictures.h"

#include <QtWidgets/QStyledItemDelegate>
#include <functional>

namespace ostrel {

class Clock;

class MessageRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    MessageRowDelegate(const MessageListModel &list, const Clock &clock, QObject *parent = nullptr);

    // Read when rows are measured and painted; set again when a setting changes.
    void setStyle(const MessageRowStyle &style);
    const MessageRowStyle &style() const { return m_style; }

    int messageRowHeight() const { return m_messageHeight; }
    int headerHeight() const { return m_headerHeight; }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // Rows painted on the list are kept as pictures, keyed by everything they show, so that a row seen
    // before (going back to a mailbox, scrolling back) is copied rather than laid out again. Off,
    // every paint lays the row out; the pictures are then dropped.
    void setCachesRows(bool caches);
    qsizetype cachedRowCount() const { return m_pictures.count(); }
    // The row's date text; none for a message that carries no date at all (it sorts as the oldest).
    QString stamp(const Email &email) const;

private:
    void paintRow(QPainter *painter, const QStyleOptionViewItem &option, MessageListModel::Kind kind, int row) const;
    static bool paintsOnList(QPainter *painter, const QStyleOptionViewItem &option);
    bool keepsPictures(QPainter *painter, const QStyleOptionViewItem &option) const;
    // Everything a header or message row shows; empty for a row not kept as a picture.
    QString pictureKey(const QStyleOptionViewItem &option, MessageListModel::Kind kind, int row) const;
    void paintHeader(QPainter *painter, const QStyleOptionViewItem &option, int row) const;
    void paintMessage(QPainter *painter, const QStyleOptionViewItem &option, int row) const;

    // Made once per style: rows paint with them thousands of times.
    struct RowFonts {
        QFont unreadName, readName, subject, preview, stamp, header, headerCount, initials;
        qreal line1 = 0, line2 = 0, previewSpacing = 0, stampHeight = 0;
    };

    const MessageListModel &m_list;
    const Clock &m_clock;
    MessageRowStyle m_style;
    RowFonts m_fonts;
    int m_messageHeight = 0;
    int m_headerHeight = 0;
    QString m_styleKey;
    bool m_cachesRows = true;
    // Some sixty rows of a wide list at a scale of one: the screens of the last few mailboxes.
    mutable PaintedPictures m_pictures { 12 * 1024 };
    // The last date texts asked for, valid for one minute of the clock: the list's date column only
    // changes with the day.
    mutable QHash<qint64, QString> m_stamps;
    mutable qint64 m_stampsMinute = -1;
};

} // namespace ostrel
