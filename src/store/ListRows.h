#pragma once
// The rows of a mailbox list, read from the list columns without decoding a payload.

#include "core/Email.h"
#include "store/Database.h"

#include <QCoroTask>
#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <optional>

namespace ostrel {

// The columns of a page of list rows as the worker reads them: every text in one buffer and a few
// numbers a row, so the worker makes no allocation per row and hands the page back at once; the
// caller's thread then builds the rows from it (buildListRows). Column positions are those of
// CacheSQL::rows.
class ListColumns {
    static constexpr int columnCount = 15;
    struct Text {
        qsizetype at = -1; // NULL when negative
        qsizetype size = 0;
    };
    struct Stored {
        Text texts[columnCount];
        std::optional<double> received;
        std::optional<qint64> size;
        bool hasAttachment = false;
        bool isBulk = false;
    };

public:
    void append(const Row &row)
    {
        Stored &stored = m_rows.emplaceBack();
        for (int column = 0; column < columnCount; ++column) {
            switch (column) {
            case 2:
                stored.received = row.real(column);
                break;
            case 9:
                stored.size = row.integer(column);
                break;
            case 10:
                stored.hasAttachment = row.boolean(column);
                break;
            case 13:
                stored.isBulk = row.boolean(column);
                break;
            default:
                if (const auto bytes = row.utf8View(column)) {
                    stored.texts[column] = { m_bytes.size(), bytes->size() };
                    m_bytes.append(*bytes);
                }
            }
        }
    }
    void reserve(qsizetype rows)
    {
        m_rows.reserve(rows);
        // About what a page of list rows takes; the buffer grows when it takes more.
        m_bytes.reserve(std::min<qsizetype>(rows, 100) * 768);
    }
    qsizetype size() const { return m_rows.size(); }

    // One stored row, read as a Row would read it.
    class RowView {
    public:
        std::optional<QByteArrayView> utf8View(int column) const
        {
            const Text text = m_stored.texts[column];
            if (text.at < 0)
                return std::nullopt;
            return QByteArrayView(m_bytes.constData() + text.at, text.size);
        }
        std::optional<QString> text(int column) const
        {
            const auto bytes = utf8View(column);
            return bytes ? std::optional<QString>(QString::fromUtf8(*bytes)) : std::nullopt;
        }
        std::optional<double> real(int) const { return m_stored.received; }
        std::optional<qint64> integer(int) const { return m_stored.size; }
        bool boolean(int column) const { return column == 10 ? m_stored.hasAttachment : m_stored.isBulk; }

    private:
        friend class ListColumns;
        RowView(const QByteArray &bytes, const Stored &stored)
            : m_bytes(bytes)
            , m_stored(stored)
        {
        }
        const QByteArray &m_bytes;
        const Stored &m_stored;
    };
    RowView row(qsizetype r) const { return RowView(m_bytes, m_rows[r]); }

private:
    QByteArray m_bytes;
    QList<Stored> m_rows;
};

// The list rows of a page the worker read, built on the caller's thread: the values are the caller's
// from the start, and their memory comes from the thread that will free it. A large page (the rest of
// a mailbox of tens of thousands) is built in turns of the caller's event loop, each finishing the rows
// it made, so that the window goes on drawing and taking input meanwhile.
QCoro::Task<QList<Email>> buildListRows(ListColumns columns);

} // namespace ostrel
