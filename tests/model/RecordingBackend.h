#pragma once
// A back end in memory that holds messages and records every message and mailbox call the model
// makes, so a test reads exactly which ids and patches reached which account, and makes chosen
// calls fail.

#include "ModelTestSupport.h"

#include "core/JSONCoding.h"
#include "model/MessagePatch.h"

namespace ostrel::modeltest {

class RecordingBackend : public MemoryBackend {
public:
    struct Call {
        QString operation;
        QStringList ids;
        Patch patch;
        // The mailbox or name the call names, when it names one.
        QString target;
    };
    QList<Call> calls;
    // The server's messages in its own order, and their bytes.
    QList<Email> server;
    QHash<QString, QByteArray> raw;
    // Every call of the operation fails with the error.
    QHash<QString, std::exception_ptr> failures;
    // Only the n-th call (counted from 1) of the operation fails.
    QHash<QString, std::pair<int, std::exception_ptr>> failOnce;
    // createMailbox() answers success and adds nothing (a server that files the mailbox elsewhere).
    bool createAddsNothing = false;
    // destroy() answers success and removes nothing.
    bool destroyKeepsMessages = false;

    QList<Call> callsOf(const QString &operation) const
    {
        QList<Call> found;
        for (const Call &call : calls)
            if (call.operation == operation)
                found << call;
        return found;
    }
    std::optional<Email> stored(const QString &id) const
    {
        for (const Email &email : server)
            if (email.id == id)
                return email;
        return std::nullopt;
    }
    QStringList idsIn(const QString &mailbox) const
    {
        QStringList ids;
        for (const Email &email : server)
            if (holds(email.mailboxIds, mailbox))
                ids << email.id;
        return ids;
    }

    // Holds setKeywords()'s answer, decided when it was called, until the test opens it.
    Gate keywordsGate;

    QCoro::Task<> setKeywords(QStringList ids, Patch patch, std::stop_token) override
    {
        std::exception_ptr failure;
        try {
            record(QStringLiteral("setKeywords"), ids, patch);
        } catch (...) {
            failure = std::current_exception();
        }
        co_await keywordsGate.pass();
        if (failure)
            std::rethrow_exception(failure);
        for (Email &email : server)
            if (ids.contains(email.id))
                MessagePatch::apply(email, patch);
        co_return;
    }
    QCoro::Task<> destroy(QStringList ids, std::stop_token) override
    {
        record(QStringLiteral("destroy"), ids);
        if (!destroyKeepsMessages) {
            const QSet<QString> gone(ids.cbegin(), ids.cend());
            server.removeIf([&](const Email &email) { return gone.contains(email.id); });
        }
        co_return;
    }
    QCoro::Task<QStringList> allIds(QString inMailbox, qint64 cap, std::stop_token) override
    {
        record(QStringLiteral("allIds"), {}, {}, inMailbox);
        co_return idsIn(inMailbox).mid(0, cap);
    }
    QCoro::Task<QueryPage> query(
        std::optional<MailFilter> filter, qint64 position, qint64 limit, bool, std::stop_token) override
    {
        record(QStringLiteral("query"));
        QList<Email> matching;
        for (const Email &email : std::as_const(server))
            if (!filter || matches(*filter, email))
                matching << email;
        co_return QueryPage { matching.size(), matching.mid(position, limit), {} };
    }
    QCoro::Task<QList<Email>> envelopes(QStringList ids, std::stop_token) override
    {
        record(QStringLiteral("envelopes"), ids);
        QList<Email> found;
        for (const QString &id : std::as_const(ids))
            if (const std::optional<Email> email = stored(id))
                found << *email;
        co_return found;
    }
    QCoro::Task<QByteArray> rawMessage(QString id, std::stop_token) override
    {
        record(QStringLiteral("rawMessage"), { id });
        co_return raw.value(id);
    }
    QCoro::Task<> createMailbox(QString name, std::optional<QString> parentId, std::stop_token) override
    {
        record(QStringLiteral("createMailbox"), {}, {}, name + QStringLiteral(" in ") + parentId.value_or(QString()));
        // Created without a role, as some servers do.
        if (!createAddsNothing)
            serverMailboxes << mailbox(QStringLiteral("new-") + name, name, std::nullopt, std::nullopt, parentId);
        co_return;
    }
    QCoro::Task<> renameMailbox(QString id, QString name, std::stop_token) override
    {
        record(QStringLiteral("renameMailbox"), { id }, {}, name);
        co_return;
    }
    QCoro::Task<> deleteMailbox(QString id, bool removeEmails, std::stop_token) override
    {
        record(QStringLiteral("deleteMailbox"), { id }, {}, removeEmails ? QStringLiteral("with messages") : QString());
        serverMailboxes.removeIf([&](const Mailbox &m) { return m.id == id; });
        co_return;
    }

private:
    void record(
        const QString &operation, const QStringList &ids = {}, const Patch &patch = {}, const QString &target = {})
    {
        calls << Call { operation, ids, patch, target };
        if (const std::exception_ptr failure = failures.value(operation))
            std::rethrow_exception(failure);
        const auto once = failOnce.constFind(operation);
        if (once != failOnce.cend() && once->first == callsOf(operation).size())
            std::rethrow_exception(once->second);
    }
    static bool matches(const MailFilter &filter, const Email &email)
    {
        switch (filter.kind()) {
        case MailFilter::Kind::inMailbox:
            return holds(email.mailboxIds, filter.textValue());
        case MailFilter::Kind::notKeyword:
            return !holds(email.keywords, filter.textValue());
        case MailFilter::Kind::hasKeyword:
            return holds(email.keywords, filter.textValue());
        case MailFilter::Kind::and_:
            return std::all_of(filter.conditions().cbegin(), filter.conditions().cend(),
                [&](const MailFilter &condition) { return matches(condition, email); });
        default:
            return true;
        }
    }
};

} // namespace ostrel::modeltest
