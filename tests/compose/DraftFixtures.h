#pragma once
// Messages and identities the compose tests answer, forward and send as.

#include "compose/ComposeDraft.h"

#include <QtTest/QtTest>

namespace ostrel {

// How QCOMPARE shows an address.
inline char *toString(const EmailAddress &address)
{
    return QTest::toString(address.name.value_or(QStringLiteral("(none)")) + QStringLiteral(" | ") + address.email);
}

} // namespace ostrel

namespace fixtures {

using namespace ostrel;

inline EmailAddress named(const QString &name, const QString &email)
{
    return { name, email };
}

inline EmailAddress bare(const QString &email)
{
    return { std::nullopt, email };
}

inline Identity identity(const QString &id, const std::optional<QString> &name, const QString &email)
{
    Identity i;
    i.id = id;
    i.name = name;
    i.email = email;
    return i;
}

inline EmailBodyPart bodyPart(const QString &partId, const QString &type)
{
    EmailBodyPart part;
    part.partId = partId;
    part.type = type;
    return part;
}

// A message with a plain-text and an HTML body; `html` and `text` absent leave that value out.
inline Email message(const std::optional<QString> &html, const std::optional<QString> &text)
{
    Email email(QStringLiteral("M1"));
    email.from = QList<EmailAddress> { named(QStringLiteral("Ann Lee"), QStringLiteral("ann@x.org")) };
    email.to = QList<EmailAddress> { named(QStringLiteral("Me"), QStringLiteral("me@y.org")),
        bare(QStringLiteral("bob@x.org")) };
    email.cc = QList<EmailAddress> { bare(QStringLiteral("carl@x.org")) };
    email.subject = QStringLiteral("Plans for May");
    email.receivedAt = QDateTime(QDate(2024, 3, 5), QTime(9, 7, 3), QTimeZone::utc());
    email.messageId = QStringList { QStringLiteral("m1@x.org") };
    email.preview = QStringLiteral("the preview");
    email.textBody = QList<EmailBodyPart> { bodyPart(QStringLiteral("1"), QStringLiteral("text/plain")) };
    email.htmlBody = QList<EmailBodyPart> { bodyPart(QStringLiteral("2"), QStringLiteral("text/html")) };
    QMap<QString, EmailBodyValue> values;
    if (text)
        values.insert(QStringLiteral("1"), EmailBodyValue { *text, {}, {} });
    if (html)
        values.insert(QStringLiteral("2"), EmailBodyValue { *html, {}, {} });
    email.bodyValues = values;
    return email;
}

// An attachment of `size` bytes, uploaded (a blob id), on the disk (a file), both or neither.
inline ComposeAttachment attachment(
    const char *name, std::optional<QString> blobId, std::optional<QUrl> file, qint64 size = 1234)
{
    ComposeAttachment a;
    a.id = QUuid::createUuid();
    a.name = QString::fromUtf8(name);
    a.type = QStringLiteral("application/pdf");
    a.size = size;
    a.blobId = std::move(blobId);
    a.localURL = std::move(file);
    return a;
}

inline const ComposeStyle &style()
{
    static const ComposeStyle style { QStringLiteral("Helvetica"), 14 };
    return style;
}

} // namespace fixtures
