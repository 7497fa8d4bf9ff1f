/*
 * Sorts a mail into one category and flags it as time-sensitive, from its subject, preview, sender
 * address and bulk state. classify() does the work: one pass of a shared phrase automaton over
 * subject and preview yields a set of list bits, and the sender's lower-cased local part is
 * compared with fixed word lists. A caller's override for the address replaces the category but
 * leaves the flag alone. The other public functions that judge a mail go through classify(), so
 * they agree with one another.
 */
#include "search/MailClassifier.h"
#include "core/Email.h"

#include <QtCore/QVarLengthArray>
#include <array>
#include <vector>

namespace ostrel::MailClassifier {

namespace {

// Which word list a phrase belongs to.
enum ListBit : unsigned {
    // Single bits, so that one automaton state can stand for several lists at once. They travel in
    // the top 8 bits of a table entry, which limits how far this enum can grow.
    timeSensitiveWords = 1,
    transactionWords = 2,
    promotionWords = 4,
    updateWords = 8,
};

// Phrases in these four lists must be lower-case ASCII: the text is folded to lower case before
// matching, so a capital here would never match, and build() indexes a 128-entry table by each
// character. They also match inside longer words, as "sale" does in "wholesale".
const char *const timeSensitivePhrases[] = { "verification code", "verify your", "one-time", "one time passcode", "otp",
    "security alert", "suspicious", "password reset", "reset your password", "two-factor", "2fa", "expires", "expiring",
    "action required", "urgent", "appointment", "reminder:", "overdue", "unauthorized", "confirm your identity" };
const char *const transactionPhrases[] = { "receipt", "order", "invoice", "shipped", "shipping", "delivery",
    "delivered", "tracking", "payment", "statement", "confirmation", "confirmed", "refund", "purchase", "billing",
    "transaction", "e-statement", "estatement", "your order" };
const char *const promotionPhrases[] = { "sale", "% off", "percent off", "deal", "deals", "offer", "offers", "coupon",
    "discount", "save now", "clearance", "limited time", "buy one", "bogo", "flash sale", "exclusive offer",
    "last chance", "act now", "free shipping", "promo", "shop now", "new arrivals", "black friday", "cyber monday" };
const char *const updatePhrases[] = { "newsletter", "digest", "weekly", "monthly update", "release notes", "changelog",
    "announcement", "blog", "podcast", "webinar", "community" };

const char *const transactionLocalParts[] = { "receipt", "receipts", "order", "orders", "invoice", "invoices",
    "billing", "statement", "statements", "payment", "payments", "shipping", "delivery" };
const char *const promotionLocalParts[]
    = { "marketing", "promo", "promotions", "deals", "offers", "sales", "campaign", "shop", "store" };
const char *const updateLocalParts[] = { "notification", "notifications", "notify", "alerts", "updates", "update",
    "digest", "community", "social", "team", "support", "news", "newsletter", "hello", "hi", "email" };
const char16_t localPartSeparators[] = { u'+', u'-', u'.' };

// Compares whole words with their letter case, so callers pass text that is already lower-cased.
// An empty view matches no entry.
template <size_t N> bool holds(const char *const (&list)[N], QStringView word)
{
    for (const char *entry : list) {
        if (word == QLatin1StringView(entry))
            return true;
    }
    return false;
}

// Every phrase of the four word lists in one automaton (Aho-Corasick, made a full transition table):
// one step per code unit of the text finds which lists have a phrase in it, the same answer as
// testing each phrase as a substring. Letter case is folded per code unit through a table, so the text
// is never copied.
class PhraseMatcher {
public:
    PhraseMatcher()
    {
        addList(timeSensitivePhrases, timeSensitiveWords);
        addList(transactionPhrases, transactionWords);
        addList(promotionPhrases, promotionWords);
        addList(updatePhrases, updateWords);
        build();
    }

    // The lists that have a phrase in `a`, one space and `b`, lower-cased.
    unsigned lists(QStringView a, QStringView b) const
    {
        unsigned found = 0;
        uint32_t row = 0;
        auto step = [&](char16_t unit) {
            const uint32_t entry = m_table[row + m_symbolOf[unit]];
            row = entry & rowMask;
            found |= entry >> listShift;
        };
        for (const QChar c : a)
            step(c.unicode());
        // The space keeps the end of `a` and the start of `b` from forming a word together, yet a
        // phrase holding a space can still span them: "verification" in one and "code" in the
        // other matches "verification code".
        step(u' ');
        for (const QChar c : b)
            step(c.unicode());
        return found;
    }

private:
    template <size_t N> void addList(const char *const (&list)[N], unsigned bit)
    {
        for (const char *phrase : list)
            m_phrases.push_back({ phrase, bit });
    }

    void build()
    {
        // Symbols: 0 for any character no phrase holds, then one per character the phrases hold.
        std::array<uint8_t, 128> asciiSymbol {};
        m_symbolCount = 1;
        for (const auto &[phrase, bit] : m_phrases) {
            for (const char *p = phrase; *p; ++p) {
                if (!asciiSymbol[uchar(*p)])
                    asciiSymbol[uchar(*p)] = uint8_t(m_symbolCount++);
            }
        }
        // One entry for every possible code unit, so lists() can index it without a bounds check.
        // Folding is done here once: "S" and "s" share a symbol, and so does the Kelvin sign with
        // "k", its lower-case form.
        m_symbolOf.assign(0x10000, 0);
        for (uint unit = 0; unit < 0x10000; ++unit) {
            const uint lower = QChar::toLower(unit);
            if (lower < 128)
                m_symbolOf[unit] = asciiSymbol[lower];
        }

        // The trie, then failure links breadth first, folded into the transition table.
        std::vector<std::vector<int>> child(1, std::vector<int>(m_symbolCount, -1));
        m_output.assign(1, 0);
        for (const auto &[phrase, bit] : m_phrases) {
            size_t state = 0;
            for (const char *p = phrase; *p; ++p) {
                const uint8_t symbol = asciiSymbol[uchar(*p)];
                if (child[state][symbol] < 0) {
                    // The new state's number is the size before the row is added. States are held
                    // as indexes because adding a row can move the others in memory.
                    child[state][symbol] = int(child.size());
                    child.emplace_back(m_symbolCount, -1);
                    m_output.push_back(0);
                }
                state = size_t(child[state][symbol]);
            }
            m_output[state] |= bit;
        }
        const size_t states = child.size();
        m_next.assign(states * m_symbolCount, 0);
        std::vector<uint16_t> fail(states, 0);
        std::vector<size_t> queue;
        // The root's row comes first, since the failure links of deeper states are looked up
        // through it. Characters that start no phrase keep 0 and stay at the root.
        for (size_t s = 0; s < m_symbolCount; ++s) {
            if (child[0][s] >= 0) {
                m_next[s] = uint16_t(child[0][s]);
                queue.push_back(size_t(child[0][s]));
            }
        }
        for (size_t head = 0; head < queue.size(); ++head) {
            const size_t state = queue[head];
            // Adds the lists of phrases that end here as a suffix of a longer one. After "free
            // shipping" the state has promotionWords (4) and gains transactionWords (2) from
            // "shipping", which makes 6.
            m_output[state] |= m_output[fail[state]];
            for (size_t s = 0; s < m_symbolCount; ++s) {
                const int target = child[state][s];
                if (target >= 0) {
                    // The failure state is always nearer the root, so breadth-first order
                    // guarantees that its row and its lists are finished before they are read
                    // here.
                    fail[size_t(target)] = m_next[fail[state] * m_symbolCount + s];
                    m_next[state * m_symbolCount + s] = uint16_t(target);
                    queue.push_back(size_t(target));
                } else {
                    // A missing branch borrows the failure state's move, so matching never has to
                    // walk failure links. Symbol 0 has no branch anywhere, so it leads back to the
                    // root from every state.
                    m_next[state * m_symbolCount + s] = m_next[fail[state] * m_symbolCount + s];
                }
            }
        }
        // Row starts must fit below the list bits, or a large offset would be read as phrase
        // lists. Longer word lists raise both factors of this product.
        Q_ASSERT(states * m_symbolCount <= rowMask);
        m_table.resize(m_next.size());
        for (size_t i = 0; i < m_next.size(); ++i)
            m_table[i] = uint32_t(m_next[i] * m_symbolCount) | (m_output[m_next[i]] << listShift);
    }

    // A step is one load: a transition holds where the next state's row starts in its low bits and
    // that state's lists in its high bits.
    static constexpr int listShift = 24;
    static constexpr uint32_t rowMask = (1u << listShift) - 1;

    std::vector<std::pair<const char *, unsigned>> m_phrases;
    size_t m_symbolCount = 0;
    std::vector<uint8_t> m_symbolOf;
    std::vector<uint16_t> m_next; // state to state, while building
    std::vector<uint32_t> m_table;
    std::vector<unsigned> m_output;
};

// Built on the first call and constant from then on; the language makes that first construction
// happen once even when threads race for it.
const PhraseMatcher &matcher()
{
    static const PhraseMatcher instance;
    return instance;
}

// Cuts the local part down to the text behind a separator, but only when all of that text is a
// listed word. "mail.orders" becomes "orders", while "no-reply-orders" stays whole, because only
// the first "-" is tried and "reply-orders" is not listed. No listed word contains a separator, so
// at most one cut takes effect.
QStringView narrowed(QStringView local)
{
    for (const char16_t separator : localPartSeparators) {
        const qsizetype at = local.indexOf(separator);
        if (at < 0)
            continue;
        const QStringView suffix = local.sliced(at + 1);
        if (!suffix.isEmpty()
            && (holds(promotionLocalParts, suffix) || holds(updateLocalParts, suffix)
                || holds(transactionLocalParts, suffix)))
            local = suffix;
    }
    return local;
}

} // namespace

namespace {

// The first From address, else the first Sender address, without copying it.
const QString *senderAddress(const Email &email)
{
    // The fallback depends on the list being empty, not on the address: an empty first From
    // address is still returned. The pointer leads into `email` and is good only while that is
    // unchanged.
    if (email.from && !email.from->isEmpty())
        return &email.from->first().email;
    if (email.sender && !email.sender->isEmpty())
        return &email.sender->first().email;
    return nullptr;
}

// The address lower-cased: ASCII into `buffer`, which stays on the stack for the usual length; any
// other address through the full case mapping into `other`.
QStringView lowered(const QString &address, QVarLengthArray<char16_t, 128> &buffer, QString &other)
{
    buffer.resize(address.size());
    for (qsizetype i = 0; i < address.size(); ++i) {
        const char16_t u = address[i].unicode();
        if (u >= 0x80) {
            // The first non-ASCII character drops the work done so far and maps the whole address
            // again.
            other = address.toLower();
            return other;
        }
        buffer[i] = u >= u'A' && u <= u'Z' ? char16_t(u + 32) : u;
    }
    return QStringView(buffer.data(), buffer.size());
}

// Without an "@" there is no local part, and the null view then matches none of the word lists.
QStringView localPartOf(QStringView address)
{
    const qsizetype at = address.indexOf(u'@');
    return at < 0 ? QStringView() : narrowed(address.first(at));
}

} // namespace

QString localPart(const Email &email)
{
    const QString *address = senderAddress(email);
    if (!address)
        return {};
    QVarLengthArray<char16_t, 128> buffer;
    QString other;
    // The copy is needed because the view points into the two locals above.
    return localPartOf(lowered(*address, buffer, other)).toString();
}

Classification classify(const Email &email, const Overrides &overrides)
{
    const QStringView subject = email.subject ? QStringView(*email.subject) : QStringView();
    const QStringView preview = email.preview ? QStringView(*email.preview) : QStringView();
    const unsigned lists = matcher().lists(subject, preview);
    Classification result;
    // Set before the overrides are consulted, so the early return below still carries it.
    result.isTimeSensitive = lists & timeSensitiveWords;

    const QString *sender = senderAddress(email);
    QVarLengthArray<char16_t, 128> buffer;
    QString other;
    const QStringView address = sender ? lowered(*sender, buffer, other) : QStringView();
    if (sender && !overrides.empty()) {
        // The lookup uses the lower-cased address, so an override is found only under a lower-case
        // key.
        const auto it = overrides.find(address.toString());
        if (it != overrides.end()) {
            result.category = it->second;
            return result;
        }
    }

    // The order below is the priority: a text with both a transaction and a promotion phrase
    // counts as transactions. The promotion local parts matter only for bulk mail. With no listed
    // phrase, "shop" as local part gives promotions for bulk mail and primary otherwise.
    const QStringView local = localPartOf(address);
    if ((lists & transactionWords) || holds(transactionLocalParts, local))
        result.category = MailCategory::transactions;
    else if (lists & promotionWords)
        result.category = MailCategory::promotions;
    else if (email.isBulk())
        result.category = holds(promotionLocalParts, local) ? MailCategory::promotions : MailCategory::updates;
    else if (holds(updateLocalParts, local) || (lists & updateWords))
        result.category = MailCategory::updates;
    else
        result.category = MailCategory::primary;
    return result;
}

MailCategory category(const Email &email, const Overrides &overrides)
{
    return classify(email, overrides).category;
}

bool isTimeSensitive(const Email &email)
{
    // No overrides are needed, since they cannot change this flag.
    return classify(email).isTimeSensitive;
}

bool appears(const Email &email, MailCategory category, const Overrides &overrides)
{
    if (category == MailCategory::all)
        return true;
    const Classification result = classify(email, overrides);
    if (result.category == category)
        return true;
    // Time-sensitive mail is shown in primary as well as in its own category, so one mail can
    // appear in two of them.
    return category == MailCategory::primary && result.isTimeSensitive;
}

} // namespace ostrel::MailClassifier
