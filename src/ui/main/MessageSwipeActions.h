#pragma once
// The row's quick actions in the form a desktop list takes: what a phone would offer by swiping a row
// is offered by plain keys on the list's current row (and by the row's context menu). They act on
// that one row, never on the selection, and ask nothing first:
//   Delete or Backspace  "Delete"          (the trailing edge's full swipe)
//   A                    "Archive"
//   U                    "Read" / "Unread" (the leading edge's full swipe)
//   F                    "Flag"            (flags red, or clears the flag of a flagged message)

#include "core/MessageItem.h"

#include <QtGui/QKeySequence>
#include <functional>

namespace ostrel {

class MailModel;

class MessageSwipeActions {
public:
    struct Action {
        QString label;
        QString symbol;
        // A system colour name; empty for the destructive one.
        QString tint;
        bool destructive = false;
        QList<QKeySequence> keys;
        std::function<void()> run;
    };

    MessageSwipeActions(MailModel &model, MessageItem row);

    // Leading edge: read state, then flag; trailing edge: delete, then archive.
    QList<Action> leading() const;
    QList<Action> trailing() const;
    // Runs the action the key is bound to on the row; false when no action has it.
    bool handleKey(const QKeySequence &key) const;

private:
    MailModel &m_model;
    MessageItem m_row;
};

} // namespace ostrel
