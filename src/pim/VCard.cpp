#include "pim/VCard.h"

#include <QtCore/QStringDecoder>
#include <cstring>
#include <optional>

namespace ostrel {

namespace {

// The properties a contact is built from, and the lines that frame a card; every other line (photos,
// postal addresses, keys) is stepped over without being copied.
bool isWanted(QByteArrayView name)
{
    static const QByteArrayView wanted[] = { "N", "FN", "NICKNAME", "ORG", "TITLE", "EMAIL", "TEL", "NOTE", "UID",
        "KIND", "X-ABLABEL", "X-ADDRESSBOOKSERVER-KIND", "BEGIN", "END", "VERSION" };
    for (QByteArrayView w : wanted)
        if (name.size() == w.size() && qstrnicmp(name.data(), w.data(), size_t(w.size())) == 0)
            return true;
    return false;
}

// The property name of a line ("item1.EMAIL;TYPE=work:..." gives "EMAIL"); none when the line holds
// neither ";" nor ":", so that its head may continue on a folded line.
std::optional<QByteArrayView> propertyName(QByteArrayView line)
{
    qsizetype end = 0;
    while (end < line.size() && line[end] != ';' && line[end] != ':')
        ++end;
    if (end == line.size())
        return std::nullopt;
    QByteArrayView token = line.first(end);
    if (const qsizetype dot = token.indexOf('.'); dot >= 0)
        token = token.sliced(dot + 1);
    return token;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Quoted-printable (RFC 2045 section 6.7); soft line breaks are already joined. A "=" not followed by
// two hex digits stays as it is.
QByteArray decodeQuotedPrintable(QByteArrayView text)
{
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == '=' && i + 2 < text.size() && hexDigit(text[i + 1]) >= 0 && hexDigit(text[i + 2]) >= 0) {
            out.append(char(hexDigit(text[i + 1]) * 16 + hexDigit(text[i + 2])));
            i += 2;
        } else if (text[i] == '=' && i + 1 == text.size()) {
            // a soft break at the very end of the value
        } else {
            out.append(text[i]);
        }
    }
    return out;
}

// Text in a named charset, else UTF-8, else (bytes that are not UTF-8, as older exports write them)
// Windows-1252, which reads every byte.
QString decodeText(QByteArrayView bytes, const QString &charset)
{
    if (!charset.isEmpty() && charset.compare(QLatin1String("utf-8"), Qt::CaseInsensitive) != 0) {
        QStringDecoder decoder(charset.toLatin1().constData());
        if (decoder.isValid())
            return decoder.decode(bytes);
    }
    if (QtPrivate::isValidUtf8(bytes))
        return QString::fromUtf8(bytes);
    QStringDecoder legacy("windows-1252");
    if (legacy.isValid())
        return legacy.decode(bytes);
    return QString::fromLatin1(bytes);
}

QByteArrayView trimmedCR(QByteArrayView line)
{
    while (!line.isEmpty() && line.back() == '\r')
        line.chop(1);
    return line;
}

struct Head {
    QByteArray group;
    QByteArray name;
    QList<std::pair<QByteArray, QByteArray>> parameters;
    qsizetype valueStart = -1; // after the ":"; -1 when the line has none
};

// "group.NAME;P=v;P="q:v":value". A colon inside a quoted parameter value does not end the head.
Head parseHead(QByteArrayView line)
{
    Head head;
    qsizetype i = 0;
    const qsizetype n = line.size();
    while (i < n && line[i] != ';' && line[i] != ':')
        ++i;
    const QByteArrayView token = line.first(i);
    const qsizetype dot = token.indexOf('.');
    if (dot >= 0)
        head.group = token.first(dot).toByteArray();
    head.name = token.sliced(dot + 1).toByteArray().toUpper();
    while (i < n && line[i] == ';') {
        ++i;
        const qsizetype start = i;
        bool quoted = false;
        while (i < n && (quoted || (line[i] != ';' && line[i] != ':'))) {
            if (line[i] == '"')
                quoted = !quoted;
            ++i;
        }
        const QByteArrayView parameter = line.sliced(start, i - start);
        const qsizetype equals = parameter.indexOf('=');
        if (equals < 0) // a bare 2.1 type ("EMAIL;WORK;INTERNET:") or encoding ("QUOTED-PRINTABLE")
            head.parameters.append({ QByteArrayLiteral("TYPE"), parameter.toByteArray() });
        else
            head.parameters.append(
                { parameter.first(equals).toByteArray().toUpper(), parameter.sliced(equals + 1).toByteArray() });
    }
    if (i < n && line[i] == ':')
        head.valueStart = i + 1;
    return head;
}

QByteArray parameter(const Head &head, QByteArrayView name)
{
    for (const auto &[key, value] : head.parameters)
        if (key == name)
            return value;
    return {};
}

bool isQuotedPrintable(const Head &head)
{
    for (const auto &[key, value] : head.parameters)
        if ((key == "ENCODING" || key == "TYPE") && value.compare("QUOTED-PRINTABLE", Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// The label a contact shows for an address or number: the card's own label text when it gives one
// (a grouped X-ABLabel, "_$!<Other>!$_" for the standard ones), else its first type word that says
// more than the kind of value.
QString labelFor(const VCard::Property &property, const QList<VCard::Property> &all)
{
    if (!property.group.isEmpty()) {
        for (const VCard::Property &other : all) {
            if (other.name == "X-ABLABEL" && other.group.compare(property.group, Qt::CaseInsensitive) == 0) {
                QString text = VCard::unescaped(other.value);
                if (text.startsWith(QLatin1String("_$!<")) && text.endsWith(QLatin1String(">!$_")))
                    text = text.mid(4, text.size() - 8);
                return text.toLower();
            }
        }
    }
    for (const QString &type : property.parameterValues("TYPE")) {
        if (type == QLatin1String("pref") || type == QLatin1String("internet") || type == QLatin1String("x400")
            || type == QLatin1String("voice") || type == QLatin1String("quoted-printable")
            || type.startsWith(QLatin1String("charset")) || type.startsWith(QLatin1String("encoding")))
            continue;
        return type;
    }
    return QString();
}

} // namespace

QStringList VCard::Property::parameterValues(const QByteArray &wanted) const
{
    QStringList values;
    for (const auto &[key, raw] : parameters) {
        if (key != wanted)
            continue;
        QString text = QString::fromUtf8(raw);
        for (QString item : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            item = item.trimmed();
            if (item.size() >= 2 && item.startsWith(QLatin1Char('"')) && item.endsWith(QLatin1Char('"')))
                item = item.mid(1, item.size() - 2);
            else
                item.remove(QLatin1Char('"'));
            if (!item.isEmpty())
                values.append(item.toLower());
        }
    }
    return values;
}

VCard::Read VCard::read(const QByteArray &bytes)
{
    Read result;
    if (std::memchr(bytes.constData(), '\0', size_t(bytes.size()))) {
        result.problems.append(QStringLiteral("The file holds binary data, not a vCard."));
        return result;
    }
    const char *data = bytes.constData();
    const qsizetype size = bytes.size();
    VCard *card = nullptr;
    qsizetype position = 0;
    // Skips a UTF-8 byte order mark.
    if (size >= 3 && std::memcmp(data, "\xEF\xBB\xBF", 3) == 0)
        position = 3;

    const auto lineAt = [&](qsizetype from, qsizetype &next) {
        const void *found = std::memchr(data + from, '\n', size_t(size - from));
        const qsizetype end = found ? static_cast<const char *>(found) - data : size;
        next = found ? end + 1 : size;
        return trimmedCR(QByteArrayView(data + from, end - from));
    };

    while (position < size) {
        qsizetype next = 0;
        QByteArrayView first = lineAt(position, next);
        position = next;
        if (first.isEmpty())
            continue;
        // A folded line continues on lines that begin with a space or a tab (RFC 6350 section 3.2).
        QByteArray unfolded;
        bool folded = false;
        const auto continues = [&] { return position < size && (data[position] == ' ' || data[position] == '\t'); };
        const std::optional<QByteArrayView> name = propertyName(first);
        if (name && !isWanted(*name)) {
            while (continues())
                lineAt(position, position);
            continue;
        }
        Head head = parseHead(first);
        if (continues()) {
            unfolded = first.toByteArray();
            while (continues()) {
                const QByteArrayView more = lineAt(position, next);
                unfolded.append(more.sliced(1));
                position = next;
            }
            folded = true;
            head = parseHead(unfolded);
        }
        if (head.valueStart < 0 || !isWanted(head.name))
            continue; // not a content line, or one a contact does not use
        QByteArrayView line = folded ? QByteArrayView(unfolded) : first;
        QByteArray joined;
        if (isQuotedPrintable(head) && line.endsWith('=')) {
            // 2.1 soft line breaks: "=" at the end of a line joins the next one as it stands.
            joined = line.toByteArray();
            while (joined.endsWith('=') && position < size) {
                joined.chop(1);
                joined.append(lineAt(position, next));
                position = next;
            }
            line = joined;
        }
        const QByteArrayView rawValue = line.sliced(head.valueStart);

        if (head.name == "BEGIN") {
            if (rawValue.trimmed().compare("VCARD", Qt::CaseInsensitive) != 0)
                continue;
            if (card && !card->isComplete)
                result.problems.append(QStringLiteral("A card ends before its END:VCARD line."));
            result.cards.append(VCard());
            card = &result.cards.last();
            continue;
        }
        if (!card || card->isComplete)
            continue;
        if (head.name == "END") {
            if (rawValue.trimmed().compare("VCARD", Qt::CaseInsensitive) == 0)
                card->isComplete = true;
            continue;
        }
        if (head.name == "VERSION") {
            card->version = QString::fromLatin1(rawValue.trimmed());
            continue;
        }
        Property property;
        const QString charset = QString::fromLatin1(parameter(head, "CHARSET"));
        property.value = isQuotedPrintable(head) ? decodeText(decodeQuotedPrintable(rawValue), charset)
                                                 : decodeText(rawValue, charset);
        property.group = std::move(head.group);
        property.name = std::move(head.name);
        property.parameters = std::move(head.parameters);
        card->properties.append(std::move(property));
    }
    if (result.cards.isEmpty())
        result.problems.append(QStringLiteral("The file holds no vCard."));
    else if (!result.cards.last().isComplete)
        result.problems.append(QStringLiteral("A card ends before its END:VCARD line."));
    return result;
}

QString VCard::unescaped(QStringView text)
{
    if (!text.contains(QLatin1Char('\\')))
        return text.toString();
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('\\') && i + 1 < text.size()) {
            const QChar c = text[++i];
            out.append(c == QLatin1Char('n') || c == QLatin1Char('N') ? QChar(QLatin1Char('\n')) : c);
        } else {
            out.append(text[i]);
        }
    }
    return out;
}

namespace {

// The parts of a value split at `separator` where it is not escaped; the parts keep their escapes.
QList<QStringView> rawComponents(QStringView text, QChar separator)
{
    QList<QStringView> parts;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('\\')) {
            ++i;
        } else if (text[i] == separator) {
            parts.append(text.sliced(start, i - start));
            start = i + 1;
        }
    }
    parts.append(text.sliced(start));
    return parts;
}

} // namespace

QStringList VCard::components(QStringView text, QChar separator)
{
    QStringList parts;
    for (QStringView part : rawComponents(text, separator))
        parts.append(unescaped(part));
    return parts;
}

MailContact VCard::contact(const QString &id) const
{
    MailContact contact;
    contact.id = id;
    QString formattedName;
    bool isOrganization = false;
    for (const Property &property : properties) {
        const QByteArray &name = property.name;
        if (name == "N") {
            const QList<QStringView> parts = rawComponents(property.value, QLatin1Char(';'));
            // A list inside a component ("Anne,Marie") reads as words.
            const auto part = [&](int index) {
                return index < parts.size()
                    ? components(parts[index], QLatin1Char(',')).join(QLatin1Char(' ')).trimmed()
                    : QString();
            };
            contact.lastName = part(0);
            contact.firstName = part(1);
            contact.middleName = part(2);
            contact.prefix = part(3);
            contact.suffix = part(4);
        } else if (name == "FN") {
            formattedName = unescaped(property.value);
        } else if (name == "NICKNAME") {
            if (contact.nickname.isEmpty())
                contact.nickname = components(property.value, QLatin1Char(',')).value(0);
        } else if (name == "ORG") {
            if (contact.organization.isEmpty())
                contact.organization = components(property.value, QLatin1Char(';')).value(0);
        } else if (name == "TITLE") {
            if (contact.jobTitle.isEmpty())
                contact.jobTitle = unescaped(property.value);
        } else if (name == "NOTE") {
            if (contact.note.isEmpty())
                contact.note = unescaped(property.value);
        } else if (name == "EMAIL") {
            QString value = unescaped(property.value).trimmed();
            if (value.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive))
                value = value.mid(7);
            contact.emails.append(MailContact::Labelled(labelFor(property, properties), value));
        } else if (name == "TEL") {
            QString value = unescaped(property.value).trimmed();
            if (value.startsWith(QLatin1String("tel:"), Qt::CaseInsensitive))
                value = value.mid(4);
            contact.phones.append(MailContact::Labelled(labelFor(property, properties), value));
        } else if (name == "KIND" || name == "X-ADDRESSBOOKSERVER-KIND") {
            isOrganization = property.value.trimmed().compare(QLatin1String("org"), Qt::CaseInsensitive) == 0;
        }
    }
    // A card without a structured name (allowed in 4.0) is named by its formatted name, split as a
    // typed name is, unless it names an organization.
    const bool hasName
        = !(contact.prefix + contact.firstName + contact.middleName + contact.lastName + contact.suffix).isEmpty();
    if (!hasName && !isOrganization && !formattedName.trimmed().isEmpty()
        && formattedName.trimmed() != contact.organization.trimmed()) {
        auto [first, last] = MailContact::splitName(formattedName.trimmed());
        contact.firstName = first;
        contact.lastName = last;
    }
    return contact;
}

} // namespace ostrel
