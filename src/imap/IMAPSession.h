#pragma once
// The mailbox-level commands of one IMAP account over its one IMAPConnection: listing, creating,
// renaming and deleting mailboxes, selecting one, searching, fetching headers and whole messages,
// storing flags, moving, expunging and appending. It remembers the selected mailbox and the server's
// hierarchy delimiter, and turns FETCH responses into Email values. It neither reconnects nor retries:
// errors reach the caller as the connection gives them (a NO or BAD is IMAPError::refused).
//
// Commands that act on the selected mailbox rely on nobody selecting another one in between: a
// caller takes the session's turn (lock()) for the whole sequence, from its select to its last
// command. A turn for what the user waits on (the message being opened) is urgent: it comes before
// the ordinary turns waiting, and a long ordinary turn gives way to it between its commands
// (giveWay()). Lives on one thread; must outlive every task it returned.

#include "core/Email.h"
#include "core/Mailbox.h"
#include "imap/AsyncLock.h"
#include "imap/IMAPConnection.h"

#include <QCoroTask>
#include <QtCore/QByteArray>
#include <QtCore/QDateTime>
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <functional>
#include <memory>
#include <optional>

namespace ostrel {

class IMAPSession {
public:
    struct Selection {
        QString name; // decoded, as the program names the mailbox
        qint64 exists = 0;
        qint64 uidValidity = 0;
        qint64 uidNext = 0;
        bool isReadOnly = false; // opened with EXAMINE
        friend bool operator==(const Selection &, const Selection &) = default;
    };
    // How far a move without the MOVE command got, so that a repeat never copies twice.
    struct MoveProgress {
        bool copying = false; // COPY sent, its answer not yet read
        bool copied = false; // COPY accepted
    };

    explicit IMAPSession(std::shared_ptr<IMAPConnection> connection);

    IMAPConnection &connection() const { return *m_connection; }
    // One caller's turn: select and the commands that rely on the selection run inside one turn.
    QCoro::Task<AsyncLock::Guard> lock(AsyncLock::Priority priority = AsyncLock::Priority::ordinary)
    {
        return m_turn.lock(priority);
    }
    // Between two commands of an ordinary turn: lets waiting urgent turns run first, then selects
    // `mailbox` again (read-only as given) if one of them selected another. False when none waited.
    QCoro::Task<bool> giveWay(AsyncLock::Guard &turn, QString mailbox, bool readOnly);

    const std::optional<Selection> &currentSelection() const { return m_selected; }
    // The delimiter of the last listing; "/" before any.
    const QString &separator() const { return m_separator; }
    void invalidateSelection() { m_selected.reset(); }
    // Seconds every command may take (60); tests shorten it.
    void setCommandTimeout(double seconds) { m_timeout = seconds; }
    double commandTimeout() const { return m_timeout; }

    // SELECT (or EXAMINE when read-only); nothing when that mailbox is selected in that mode already.
    // A failure keeps the previous selection.
    QCoro::Task<Selection> select(QString name, bool readOnly);
    // LIST "" "*": the selectable mailboxes in the server's order, without counts.
    QCoro::Task<QList<Mailbox>> mailboxes();
    // LIST "" "*" RETURN (STATUS (MESSAGES UNSEEN)) (RFC 5819; only where the server offers
    // LIST-STATUS): the mailboxes as mailboxes() gives them, each with the counts of the STATUS reply
    // the server sent for it, read as status() reads them; one it sent none for has no counts.
    QCoro::Task<QList<Mailbox>> mailboxesWithCounts();
    // Whether LIST names the mailbox (selectable or not).
    QCoro::Task<bool> exists(QString name);
    // STATUS (MESSAGES UNSEEN): the two counts, 0 for what the server leaves out.
    QCoro::Task<std::pair<qint64, qint64>> status(QString name);
    QCoro::Task<> createMailbox(QString name);
    QCoro::Task<> renameMailbox(QString from, QString to);
    QCoro::Task<> deleteMailbox(QString name);
    QCoro::Task<QList<qint64>> allUIDs();
    // UID SEARCH with the criteria; criteria holding literals go with CHARSET UTF-8.
    QCoro::Task<QList<qint64>> search(QString criteria);
    // UID SORT (ARRIVAL) with the criteria (RFC 5256; only where the server offers SORT), turned round:
    // the UIDs newest first by arrival, the last added first among equals.
    QCoro::Task<QList<qint64>> sortedByArrival(QString criteria);
    // Header blocks, flags, size, date and structure of those UIDs of the selected mailbox, tagged
    // with `mailbox`, in the server's order; see emails() for what counts as an answer.
    // With `arrived`, the messages are also handed to it in batches while the answer is still coming
    // in (see FetchedEmails::ready()); it is called between two reads and must not wait.
    // With `wholeUpTo`, the same command asks for the text of each message too, up to one byte more
    // than that: a message whose text holds no more comes whole, as messages() gives it.
    QCoro::Task<QList<Email>> headers(QList<qint64> uids, QString mailbox,
        std::function<void(const QList<Email> &)> arrived = {}, qint64 wholeUpTo = 0);
    // The whole message of one UID of the selected mailbox, or none when the server has no such UID.
    QCoro::Task<std::optional<Email>> message(qint64 uid, QString mailbox);
    // The whole messages of those UIDs of the selected mailbox in one command, in the server's order;
    // UIDs the server has no message for are left out.
    QCoro::Task<QList<Email>> messages(QList<qint64> uids, QString mailbox);
    // Whether each of those UIDs of the selected mailbox has an attachment, read from its structure;
    // UIDs the server does not answer for are missing.
    QCoro::Task<QHash<qint64, bool>> attachmentMarks(QList<qint64> uids);
    // The stored bytes of one message of the selected mailbox, untouched; none when it is gone.
    QCoro::Task<std::optional<QByteArray>> rawMessage(qint64 uid);
    QCoro::Task<> store(QList<qint64> uids, QStringList add, QStringList remove);
    // UID MOVE when offered; else COPY, \Deleted and an expunge, skipping the COPY when `progress`
    // says it was accepted already.
    QCoro::Task<> move(QList<qint64> uids, QString target, MoveProgress *progress = nullptr);
    QCoro::Task<> expunge(QList<qint64> uids);
    QCoro::Task<> append(QByteArray message, QString mailbox, QStringList flags);
    // The mailboxes whose messages or flags this session's commands may have changed (STORE, MOVE,
    // COPY, EXPUNGE and APPEND, sent or merely attempted) since the last call, which empties the record.
    QSet<QString> takeChangedMailboxes() { return std::exchange(m_changed, {}); }
    // NOOP on the selected mailbox (nothing without one): when the server reports news of it (new,
    // expunged or changed messages), the mailbox is noted as changed for takeChangedMailboxes().
    QCoro::Task<> pollSelected();

    // A mailbox name as a command argument: modified UTF-7 in a quoted string. A name with a line
    // break cannot be written (IMAPError::unsupported).
    static QString quotedMailbox(const QString &name);
    // UIDs as a set: sorted, runs as first:last, joined by ","; 3, 1, 2, 7 gives 1:3,7.
    static QString set(QList<qint64> uids);
    // The same set cut between runs into pieces of at most `limit` characters, for commands that take
    // any number of messages: a command line stays within what servers accept (RFC 7162, section 4:
    // about 8192 octets; Dovecot refuses an argument longer than 64 KiB). At least one piece.
    static QStringList sets(QList<qint64> uids, qsizetype limit = setLimit);
    static constexpr qsizetype setLimit = 7000;
    // The message id of a UID: mailbox, U+0001, UID.
    static QString identifier(const QString &mailbox, qint64 uid);
    static std::optional<QString> mailbox(const QString &id);
    static std::optional<qint64> uid(const QString &id);
    // The flag written on the server for a keyword; none for a keyword without "$" that is no system flag.
    static std::optional<QString> flag(const QString &keyword);
    // A FLAGS list as keywords.
    static JMAPSet keywords(const QList<IMAPValue> &flags);
    static QString leaf(const QString &name, const QString &separator);
    static std::optional<QString> parent(const QString &name, const QString &separator);
    // The role of a mailbox from its name and upper-cased attributes, or none.
    static std::optional<QString> role(const QString &name, const QSet<QString> &attributes);
    // The Email of one FETCH response fetched from `mailbox`; none without a usable UID.
    static std::optional<Email> email(const IMAPResponse &response, const QString &mailbox, bool bodyIsHeaderOnly);
    // The messages a FETCH command's responses answer for, merged per UID. A server may send a FETCH
    // of its own for any message at any time (a flag change made elsewhere, RFC 3501 section 7.4.2),
    // also for a UID the command asked about, before or after its answer: a UID yields an Email only
    // when one of its responses carries the message text asked for, and then every response of that
    // UID adds what it carries, later ones over earlier ones. UIDs outside `wanted` yield nothing.
    // In the order in which each UID's text arrived.
    static QList<Email> emails(const QList<IMAPResponse> &responses, const QString &mailbox, bool bodyIsHeaderOnly,
        const QSet<qint64> &wanted);
    // What emails() makes of a command's responses, gathered one response at a time as they arrive:
    // each message text is kept when it comes, and nothing of a response is kept but its items.
    // With a `textLimit`, the header fetch also asked for each message's text (what follows the header
    // block), at most that many bytes ("BODY[TEXT]<0>"): a message whose text came in fewer bytes,
    // so to its end, is read whole, as a fetch of whole messages reads it.
    // Reading a text (MIME, charsets, transfer encodings) is the costly part, and needs nothing of the
    // gatherer: readyTexts() hands the texts out as Text values, which read() turns into Emails on any
    // thread, and place() hands back for take().
    class FetchedEmails {
    public:
        // A message's text with every server item of its UID so far, ready to be read into an Email.
        struct Text {
            QByteArray bytes;
            QString id;
            QString mailbox;
            bool headerOnly = true;
            QList<IMAPItems> items;
            qsizetype slot = -1;
        };
        FetchedEmails(QString mailbox, bool bodyIsHeaderOnly, QSet<qint64> wanted, qint64 textLimit = 0);
        void add(const IMAPResponse &response);
        // The messages whose text came since the last call, then those of earlier calls that a later
        // response has changed meanwhile, each as take() would give it if the answer ended here.
        QList<Email> ready();
        // The same unread: read() them (on any thread) and place() what they give.
        QList<Text> readyTexts();
        static Email read(const Text &text);
        void place(const QList<Text> &texts, QList<Email> emails);
        // How many messages ready() would give.
        qsizetype readyCount() const { return m_emails.size() - m_handedOut + m_changed.size(); }
        // The messages, as emails() gives them; the gatherer is empty afterwards. What no ready() or
        // place() gave since it last changed is read here.
        QList<Email> take();

    private:
        struct Answer {
            qint64 uid = 0;
            QList<IMAPItems> items; // of every response of the UID, in arrival order
            qsizetype email = -1; // in m_emails, for the last response carrying the message text
            qint64 textArrival = -1; // the place of that response among all responses
            bool headerOnly = true; // whether that text was the header block alone
            QByteArray text; // that text
        };
        Text textOf(qsizetype slot) const;
        QString m_mailbox;
        bool m_bodyIsHeaderOnly;
        qint64 m_textLimit = 0;
        QSet<qint64> m_wanted;
        QList<Answer> m_answers;
        QHash<qint64, qsizetype> m_byUid;
        // In the order their texts first arrived; an Email is large, so each stays where it was made.
        QList<Email> m_emails;
        QList<bool> m_read; // of each of m_emails, whether it holds what its answer says now
        QList<qsizetype> m_answerOf; // of each of m_emails, in m_answers
        qsizetype m_handedOut = 0; // m_emails before this were given by ready()
        QSet<qsizetype> m_changed; // of those, the ones a later response changed
        qint64 m_arrived = 0;
    };
    // Whether a BODYSTRUCTURE value holds an attachment by the rule of the MIME reader: a leaf part that
    // is not text, or text sent as an attachment. None for a value that is no body structure, or one
    // nested too deep to be read.
    static std::optional<bool> hasAttachment(const IMAPValue &structure);
    // An INTERNALDATE ("17-Jul-1996 02:44:25 -0700", RFC 3501) or a date in the RFC 5322 form.
    static std::optional<QDateTime> internalDate(QStringView text);
    // Whether a listed mailbox name can serve as a mailbox id: a name holding a line break cannot be
    // written in a command, and one holding U+0001 or U+0002 would be cut where message ids and part
    // keys are split.
    static bool isUsableName(const QString &name);

private:
    QCoro::Task<QList<IMAPResponse>> send(const QString &command);
    QCoro::Task<> send(const QString &command, std::function<void(IMAPResponse)> each);
    // A command that ends in search criteria, which may hold literals.
    QCoro::Task<QList<IMAPResponse>> sendCriteria(QString command);
    struct Listing {
        QList<Mailbox> mailboxes;
        // The delimiter of the first line that names one; empty when none does.
        QString separator;
    };
    // The selectable mailboxes of a LIST answer, in its order, with the counts of its STATUS replies
    // when `withCounts`; read on the thread pool. Records the delimiter.
    QCoro::Task<QList<Mailbox>> listed(QList<IMAPResponse> responses, bool withCounts);
    // The work of listed(), touching nothing of the session.
    static Listing readListing(const QList<IMAPResponse> &responses, bool withCounts);
    // The messages and unseen counts of a STATUS reply's attribute list, 0 for what it leaves out.
    static std::pair<qint64, qint64> counts(const IMAPValue &attributes);
    // Notes that the selected mailbox's messages or flags may change.
    void changingSelected();

    std::shared_ptr<IMAPConnection> m_connection;
    std::optional<Selection> m_selected;
    QSet<QString> m_changed;
    QString m_separator = QStringLiteral("/");
    double m_timeout = 60;
    AsyncLock m_turn;
};

} // namespace ostrel
