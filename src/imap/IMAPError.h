#pragma once
// The one error of every client here that speaks a text protocol over a socket (IMAP, SMTP,
// ManageSieve) and of the TLS stream under them. Each case carries, or composes, a sentence that is
// shown to the user unchanged, and says whether a reconnect may cure it.

#include "core/MailError.h"

namespace ostrel {

class IMAPError : public MailError {
public:
    enum class Case {
        refused, // the server answered no; the payload is the sentence, usually the server's words
        timedOut, // nothing arrived in time; the payload names what was awaited
        transport, // the link failed or the data was unusable; the payload is the sentence
        unsupported, // the server or the settings cannot do what is asked; the payload is the sentence
        notConnected // no link, or the link was closed while the operation waited
    };

    static IMAPError refused(const QString &text) { return IMAPError(Case::refused, text); }
    static IMAPError timedOut(const QString &what) { return IMAPError(Case::timedOut, what); }
    static IMAPError transport(const QString &text) { return IMAPError(Case::transport, text); }
    static IMAPError unsupported(const QString &text) { return IMAPError(Case::unsupported, text); }
    static IMAPError notConnected() { return IMAPError(Case::notConnected, QString()); }

    Case errorCase() const noexcept { return m_case; }
    // The text the case carries: the sentence, or for a time-out what was awaited; empty for notConnected.
    const QString &payload() const noexcept { return m_payload; }
    // The sentence shown to the user (also what message() and what() give).
    const QString &errorDescription() const noexcept { return message(); }
    // Passing trouble that one reconnect may cure: time-outs, link failures, no link.
    bool isTransient() const noexcept;
    // "refused", "timedOut", ... as log lines name the case.
    QString caseName() const;
    // The case name and the text, for log lines such as "idle failed: ".
    QString logText() const;

private:
    IMAPError(Case errorCase, const QString &payload);
    static QString sentence(Case errorCase, const QString &payload);

    Case m_case;
    QString m_payload;
};

} // namespace ostrel
