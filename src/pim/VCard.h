#pragma once
// A reader of vCard files (RFC 6350 for 4.0, RFC 2426 for 3.0, and the 2.1 habits still found in
// exports: bare type parameters, quoted-printable values in a named charset) that keeps the properties
// a contact needs. Foreign files are read as far as they go: a broken file gives what could be read
// and a sentence saying what was wrong, never a crash.

#include "pim/MailContact.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <utility>

namespace ostrel {

struct VCard {
    // One content line, unfolded: "group.NAME;PARAM=value:value". Names are upper-cased; the value is
    // decoded to text but not yet unescaped (structured values split at unescaped ";").
    struct Property {
        QByteArray group;
        QByteArray name;
        QList<std::pair<QByteArray, QByteArray>>
            parameters; // (upper-cased name, value); bare 2.1 types have the name "TYPE"
        QString value;

        // Every value of the parameter `name` (comma lists split, quotes removed), lower-cased.
        QStringList parameterValues(const QByteArray &name) const;
    };

    QString version;
    QList<Property> properties; // the properties a contact uses, in file order
    bool isComplete = false; // END:VCARD was found

    struct Read {
        QList<VCard> cards;
        // What was wrong with the file, one sentence each; empty when every card was whole.
        QStringList problems;
    };
    // Every card of the bytes of one file.
    static Read read(const QByteArray &bytes);

    // The contact this card describes, with the given id; labels are lower-case type words ("work",
    // "home", "cell") or the card's own label text.
    MailContact contact(const QString &id) const;

    // A text value with its backslash escapes resolved (RFC 6350 section 3.4).
    static QString unescaped(QStringView text);
    // The components of a structured value, split at unescaped `separator`, each unescaped.
    static QStringList components(QStringView text, QChar separator = QLatin1Char(';'));
};

} // namespace ostrel
