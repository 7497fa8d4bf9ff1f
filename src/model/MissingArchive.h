#pragma once
// The offer to create an Archive mailbox: the accounts an archive action met without a mailbox to
// archive into, each with the keys of its messages that wait, in the order the action met them.

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUuid>

namespace ostrel {

struct MissingArchive {
    struct Waiting {
        QUuid accountId;
        // The account's label at the time of the archive action.
        QString label;
        // Message keys, in the order the action was given them.
        QStringList messageIds;

        Waiting() = default;
        Waiting(QUuid accountId, QString label, QStringList messageIds)
            : accountId(accountId)
            , label(std::move(label))
            , messageIds(std::move(messageIds))
        {
        }
        friend bool operator==(const Waiting &, const Waiting &) = default;
    };

    QList<Waiting> accounts;

    QStringList accountLabels() const;
    QString message() const { return message(accountLabels()); }
    // The offer's text for these account labels.
    static QString message(const QStringList &labels);

    friend bool operator==(const MissingArchive &, const MissingArchive &) = default;
};

} // namespace ostrel
