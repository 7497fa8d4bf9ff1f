#pragma once
// The errors of turning JSON into typed values and back. A decoding error names what went wrong and
// where (a key path such as "list[3].receivedAt"); nested decoders add their key as it travels out.

#include "core/MailError.h"

#include <QtCore/QString>

namespace ostrel {

class DecodingError : public MailError {
public:
    enum class Kind {
        DataCorrupted, // the value is there but unusable (bad date, bad number, bad enum text, bad JSON text)
        KeyNotFound, // a required key is missing
        TypeMismatch, // the value has another JSON type than the field needs
        ValueNotFound, // a required value is null
    };

    DecodingError(Kind kind, QString description, QString path = {});

    Kind kind() const noexcept { return m_kind; }
    // What went wrong, without the path ("Unparseable JMAP UTCDate: 2024-01-01").
    const QString &description() const noexcept { return m_description; }
    // Where: member names joined by ".", array indices in brackets; empty at the top level.
    const QString &path() const noexcept { return m_path; }

    // The same error one level further out: `component` is a member name or an index in brackets.
    DecodingError prefixed(const QString &component) const;

    static DecodingError typeMismatch(const QString &expected, const class JSON &found);
    static DecodingError keyNotFound(const QString &key);

private:
    Kind m_kind;
    QString m_description;
    QString m_path;
};

// Writing a value as JSON failed (a non-finite number, an invalid date).
class EncodingError : public MailError {
public:
    explicit EncodingError(QString description);
};

} // namespace ostrel
