/*
 * Describes a row's quick actions as data, from label and keys to the function to run, and
 * dispatches a pressed key to them. leading() and trailing() build their lists afresh on each
 * call, and handleKey() searches those same lists, so a key added to an action there is handled
 * without further change. Each action passes the shared key source to MessageCommands::onKeys()
 * together with the model call to make.
 */
#include "ui/main/MessageSwipeActions.h"

#include "model/MailModel.h"

namespace ostrel {

MessageSwipeActions::MessageSwipeActions(MailModel &model, MessageItem row, MessageCommands::Keys keys)
    : m_model(model)
    , m_row(std::move(row))
    , m_keys(std::move(keys))
{
    // The fallback copies the row's id into the closure, so it does not depend on this object's
    // lifetime; it ignores the model it is given.
    if (!m_keys)
        m_keys = [key = m_row.id()](const MailModel &) { return QStringList { key }; };
}

QList<MessageSwipeActions::Action> MessageSwipeActions::leading() const
{
    // Label and symbol follow the copy of the row taken at construction: an unread row offers
    // "Read".
    const bool unread = m_row.email.isUnread();
    return {
        { unread ? QStringLiteral("Read") : QStringLiteral("Unread"),
            unread ? QStringLiteral("envelope.open") : QStringLiteral("envelope.badge"), QStringLiteral("indigo"),
            false, { QKeySequence(Qt::Key_U) },
            MessageCommands::onKeys(
                m_model, m_keys, [](MailModel &m, QStringList ids) { return m.toggleUnread(std::move(ids)); }) },
        { QStringLiteral("Flag"), QStringLiteral("flag"), QStringLiteral("orange"), false, { QKeySequence(Qt::Key_F) },
            MessageCommands::onKeys(
                m_model, m_keys, [](MailModel &m, QStringList ids) { return m.toggleFlag(std::move(ids)); }) },
    };
}

QList<MessageSwipeActions::Action> MessageSwipeActions::trailing() const
{
    return {
        { QStringLiteral("Delete"), QStringLiteral("trash"), QString(), true,
            { QKeySequence(Qt::Key_Delete), QKeySequence(Qt::Key_Backspace) },
            MessageCommands::onKeys(
                m_model, m_keys, [](MailModel &m, QStringList ids) { return m.deleteMessages(std::move(ids)); }) },
        { QStringLiteral("Archive"), QStringLiteral("archivebox"), QStringLiteral("blue"), false,
            { QKeySequence(Qt::Key_A) },
            MessageCommands::onKeys(
                m_model, m_keys, [](MailModel &m, QStringList ids) { return m.archive(std::move(ids)); }) },
    };
}

bool MessageSwipeActions::handleKey(const QKeySequence &key) const
{
    // The first action holding the key wins, leading edge before trailing. True means that an
    // action was run, not that its work succeeded.
    for (const QList<Action> &edge : { leading(), trailing() })
        for (const Action &action : edge)
            if (action.keys.contains(key)) {
                action.run();
                return true;
            }
    return false;
}

} // namespace ostrel
