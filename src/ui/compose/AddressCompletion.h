#pragma once
// The behaviour of one recipient field's completion list, without widgets: which address is being
// typed (the last of the list, whatever the caret), the suggestions the model offers for it (at most
// eight), the highlighted row, the keys that move and choose, and the text a chosen address leaves.

#include "core/EmailAddress.h"

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QString>

namespace ostrel {

class MailModel;
class Preferences;

class AddressCompletion : public QObject {
    Q_OBJECT
public:
    static constexpr int limit = 8;

    AddressCompletion(MailModel &model, Preferences &preferences, QObject *parent = nullptr);

    const QString &text() const { return m_text; }
    const QList<EmailAddress> &suggestions() const { return m_suggestions; }
    int highlighted() const { return m_highlighted; }
    bool isFocused() const { return m_focused; }

    // The field's text changed (by typing): the list follows the address being typed.
    void setText(const QString &text);
    // The field took or lost the keyboard focus; losing it closes the list.
    void setFocused(bool focused);
    void refresh();
    void dismiss();
    // Up (-1) and Down (1): true when the key was used (only with the list open).
    bool move(int step);
    // Return and Tab: true when a highlighted suggestion was written into the text.
    bool accept();
    // Escape: true when it closed the list.
    bool escape();
    void hover(int row);
    // Writes the address in place of the one being typed.
    void complete(const EmailAddress &address);

    // The address being typed: after the last comma or semicolon, spaces and tabs trimmed.
    static QString typedAddress(const QString &text);
    // The text with the address being typed replaced by `address`, then ", ".
    static QString completed(const QString &text, const EmailAddress &address);

signals:
    // The list or its highlight changed.
    void suggestionsChanged();
    // A completion wrote new text; the field shows it and keeps the focus.
    void textCompleted(const QString &text);

private:
    void setSuggestions(const QList<EmailAddress> &suggestions);

    MailModel &m_model;
    Preferences &m_preferences;
    QString m_text;
    QList<EmailAddress> m_suggestions;
    int m_highlighted = 0;
    bool m_focused = false;
};

} // namespace ostrel
