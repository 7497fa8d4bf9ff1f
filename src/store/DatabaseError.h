#pragma once
// The one error of the local mail cache: every SQLite failure becomes one of three cases, each carrying
// SQLite's own message inside the sentence the user reads.

#include "core/MailError.h"

#include <QtCore/QString>

namespace ostrel {

class DatabaseError : public MailError {
public:
    enum class Case { open, prepare, step };

    // "Could not open the local mail cache: " + message.
    static DatabaseError open(const QString &message);
    // "Bad SQL (" + message + "): " + the statement text.
    static DatabaseError prepare(const QString &sql, const QString &message);
    // "Database error: " + message.
    static DatabaseError step(const QString &message);

    Case errorCase() const noexcept { return m_case; }
    // SQLite's message, without the sentence around it.
    const QString &sqliteMessage() const noexcept { return m_sqliteMessage; }
    // The statement text of a `prepare` error; empty for the others.
    const QString &sql() const noexcept { return m_sql; }

private:
    DatabaseError(Case errorCase, QString sentence, QString sqliteMessage, QString sql);
    Case m_case;
    QString m_sqliteMessage;
    QString m_sql;
};

} // namespace ostrel
