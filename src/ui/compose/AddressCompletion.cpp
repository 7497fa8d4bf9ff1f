/*
 * Keeps the completion list of a recipient field in step with its text and focus. setText() and
 * setFocused() feed it; refresh() asks the model for suggestions and setSuggestions() announces
 * them, while move() and hover() shift the highlight within that list. Choosing goes through
 * complete(), which replaces the piece after the last separator and closes the list before it
 * reports the new text.
 */
#include "ui/compose/AddressCompletion.h"

#include "compose/ComposeDraft.h"
#include "model/MailModel.h"
#include "preferences/Preferences.h"

namespace ostrel {

namespace {

qsizetype lastSeparator(const QString &text)
{
    for (qsizetype i = text.size() - 1; i >= 0; --i)
        if (text[i] == QLatin1Char(',') || text[i] == QLatin1Char(';'))
            return i;
    return -1;
}

} // namespace

AddressCompletion::AddressCompletion(MailModel &model, Preferences &preferences, QObject *parent)
    : QObject(parent)
    , m_model(model)
    , m_preferences(preferences)
{
}

QString AddressCompletion::typedAddress(const QString &text)
{
    return ComposeDraft::trimmedSpacesAndTabs(text.mid(lastSeparator(text) + 1));
}

QString AddressCompletion::completed(const QString &text, const EmailAddress &address)
{
    // With "ann; bo" the separator is at 3, so "ann; " is kept and bo gives way to the written
    // address; without a separator the whole text is replaced.
    const qsizetype separator = lastSeparator(text);
    const QString kept = separator >= 0 ? text.left(separator + 1) + QLatin1Char(' ') : QString();
    return kept + ComposeDraft::writtenAddress(address) + QStringLiteral(", ");
}

void AddressCompletion::setText(const QString &text)
{
    if (m_text == text)
        return;
    m_text = text;
    refresh();
}

void AddressCompletion::setFocused(bool focused)
{
    m_focused = focused;
    if (!focused)
        dismiss();
}

void AddressCompletion::refresh()
{
    if (!m_preferences.completesAddresses() || !m_focused) {
        dismiss();
        return;
    }
    const QString typed = typedAddress(m_text);
    // An address already written out in full is not completed again.
    if (typed.contains(QLatin1Char('<')) || typed.endsWith(QLatin1Char('>'))) {
        dismiss();
        return;
    }
    // Reset before the new list is announced, since listeners read highlighted() during the
    // signal. Accepting without moving therefore takes the first row.
    m_highlighted = 0;
    setSuggestions(m_model.addressSuggestions(typed, limit));
}

void AddressCompletion::setSuggestions(const QList<EmailAddress> &suggestions)
{
    m_suggestions = suggestions;
    emit suggestionsChanged();
}

void AddressCompletion::dismiss()
{
    if (m_suggestions.isEmpty())
        return;
    setSuggestions({});
}

bool AddressCompletion::move(int step)
{
    if (m_suggestions.isEmpty())
        return false;
    // At either end the highlight stays put, yet the result is true, so the key still counts as
    // used.
    m_highlighted = std::clamp(m_highlighted + step, 0, int(m_suggestions.size()) - 1);
    emit suggestionsChanged();
    return true;
}

bool AddressCompletion::accept()
{
    if (m_suggestions.isEmpty() || m_highlighted < 0 || m_highlighted >= m_suggestions.size())
        return false;
    complete(m_suggestions.at(m_highlighted));
    return true;
}

bool AddressCompletion::escape()
{
    if (m_suggestions.isEmpty())
        return false;
    dismiss();
    return true;
}

void AddressCompletion::hover(int row)
{
    if (row < 0 || row >= m_suggestions.size() || row == m_highlighted)
        return;
    m_highlighted = row;
    emit suggestionsChanged();
}

void AddressCompletion::complete(const EmailAddress &address)
{
    // The address may refer into m_suggestions, as it does from accept(), so it must be read
    // before dismiss() empties the list.
    m_text = completed(m_text, address);
    dismiss();
    emit textCompleted(m_text);
}

} // namespace ostrel
