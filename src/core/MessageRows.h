#pragma once
// Rows of a loaded message list picked by position: the list itself is shared (implicitly, never
// copied) and a picked row costs one position, so the rows shown and their date sections hold no
// second copy of a message. A value: copies share the list and the positions.

#include "core/MessageItem.h"

#include <QtCore/QList>
#include <algorithm>
#include <iterator>

namespace ostrel {

class MessageRows {
public:
    MessageRows() = default;
    // Every row of `rows`, in their order.
    explicit MessageRows(QList<MessageItem> rows)
        : m_rows(std::move(rows))
        , m_count(m_rows.size())
    {
    }
    // The rows of `rows` at `positions`, in the order of the positions.
    MessageRows(QList<MessageItem> rows, QList<qsizetype> positions)
        : m_rows(std::move(rows))
        , m_positions(std::move(positions))
        , m_picked(true)
        , m_count(m_positions.size())
    {
    }

    qsizetype size() const { return m_count; }
    bool isEmpty() const { return m_count == 0; }
    const MessageItem &at(qsizetype i) const
    {
        Q_ASSERT(i >= 0 && i < m_count);
        const qsizetype at = m_offset + i;
        return m_rows.at(m_picked ? m_positions.at(at) : at);
    }
    const MessageItem &operator[](qsizetype i) const { return at(i); }
    const MessageItem &first() const { return at(0); }
    const MessageItem &last() const { return at(m_count - 1); }

    // `count` rows from `from` on, sharing this value's list and positions.
    MessageRows mid(qsizetype from, qsizetype count) const
    {
        Q_ASSERT(from >= 0 && count >= 0 && from + count <= m_count);
        MessageRows part = *this;
        part.m_offset = m_offset + from;
        part.m_count = count;
        return part;
    }
    // A list of its own with a copy of every row.
    QList<MessageItem> toList() const { return QList<MessageItem>(begin(), end()); }

    class const_iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = MessageItem;
        using difference_type = qsizetype;
        using pointer = const MessageItem *;
        using reference = const MessageItem &;

        const_iterator() = default;
        reference operator*() const { return m_rows->at(m_at); }
        pointer operator->() const { return &m_rows->at(m_at); }
        reference operator[](difference_type n) const { return m_rows->at(m_at + n); }
        const_iterator &operator++() { return ++m_at, *this; }
        const_iterator operator++(int) { return const_iterator(m_rows, m_at++); }
        const_iterator &operator--() { return --m_at, *this; }
        const_iterator operator--(int) { return const_iterator(m_rows, m_at--); }
        const_iterator &operator+=(difference_type n) { return m_at += n, *this; }
        const_iterator &operator-=(difference_type n) { return m_at -= n, *this; }
        friend const_iterator operator+(const_iterator i, difference_type n) { return i += n; }
        friend const_iterator operator+(difference_type n, const_iterator i) { return i += n; }
        friend const_iterator operator-(const_iterator i, difference_type n) { return i -= n; }
        friend difference_type operator-(const const_iterator &a, const const_iterator &b) { return a.m_at - b.m_at; }
        friend bool operator==(const const_iterator &a, const const_iterator &b) { return a.m_at == b.m_at; }
        friend auto operator<=>(const const_iterator &a, const const_iterator &b) { return a.m_at <=> b.m_at; }

    private:
        friend class MessageRows;
        const_iterator(const MessageRows *rows, qsizetype at)
            : m_rows(rows)
            , m_at(at)
        {
        }
        const MessageRows *m_rows = nullptr;
        qsizetype m_at = 0;
    };
    using iterator = const_iterator;
    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, m_count); }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }

    // Equal rows in equal order; a row both pick out of one shared list is not compared field by field.
    friend bool operator==(const MessageRows &a, const MessageRows &b)
    {
        return std::equal(a.begin(), a.end(), b.begin(), b.end(),
            [](const MessageItem &x, const MessageItem &y) { return &x == &y || x == y; });
    }

private:
    QList<MessageItem> m_rows;
    QList<qsizetype> m_positions;
    bool m_picked = false;
    qsizetype m_offset = 0;
    qsizetype m_count = 0;
};

} // namespace ostrel
