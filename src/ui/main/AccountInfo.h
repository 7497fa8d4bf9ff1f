#pragma once
// What the account information sheet shows, read from the model each time it is asked, so that the
// sheet follows the account live; every value falls back when the account is gone.

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUuid>

namespace ostrel {

class MailModel;

class AccountInfo {
public:
    struct Row {
        QString label;
        QString value;
        friend bool operator==(const Row &, const Row &) = default;
    };
    struct Section {
        QString title;
        QList<Row> rows;
    };

    AccountInfo(const MailModel &model, QUuid accountId);

    QString title() const;
    QString username() const;
    // "Connection" and "Mailboxes".
    QList<Section> sections() const;
    // The JMAP session's capability names in code point order; none for IMAP or a missing account.
    QStringList capabilities() const;
    qint64 totalMessages() const;

private:
    const MailModel &m_model;
    QUuid m_accountId;
};

} // namespace ostrel
