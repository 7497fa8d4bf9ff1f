#pragma once
// The row's quick actions in the form a desktop list takes: what a phone would offer by swiping a row
// is offered by plain keys in the list (and by the row's context menu). A key acts on the current row
// alone while one row is selected, and on every selected row while several are, as the Message menu
// does; it asks nothing first:
//   Delete or Backspace  "Delete"          (the trailing edge's full swipe)
//   A                    "Archive"
//   U                    "Read" / "Unread" (the leading edge's full swipe)
//   F                    "Flag"            (flags red, or clears the flag of a flagged message)

#include "core/MessageItem.h"
#include "ui/main/MessageCommands.h"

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

    // The actions of `row`, which act on `keys` (read when one runs; the row alone when none are given).
    MessageSwipeActions(MailModel &model, MessageItem row, MessageCommands::Keys keys = {});

    // Leading edge: read state, then flag; trailing edge: delete, then archive.
    QList<Action> leading() const;
    QList<Action> trailing() const;
    // Runs the action the key is bound to; false when no action has it.
    bool handleKey(const QKeySequence &key) const;

private:
    MailModel &m_model;
    MessageItem m_row;
    MessageCommands::Keys m_keys;
};

} // namespace ostrel
