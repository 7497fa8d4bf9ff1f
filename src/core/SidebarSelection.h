#pragma once
// What the sidebar has selected: all inboxes together, one mailbox of an account's tree, or one mailbox
// of the favourites. A favourite and the tree row of the same mailbox are different selections.

#include "core/MailboxRef.h"

#include <optional>

namespace ostrel {

class SidebarSelection {
public:
    enum class Kind { allMailboxes, mailbox, favorite };

    static SidebarSelection allMailboxes() { return SidebarSelection(Kind::allMailboxes, {}); }
    static SidebarSelection mailbox(MailboxRef ref) { return SidebarSelection(Kind::mailbox, std::move(ref)); }
    static SidebarSelection favorite(MailboxRef ref) { return SidebarSelection(Kind::favorite, std::move(ref)); }

    Kind kind() const { return m_kind; }
    // The reference of a mailbox or favourite selection; none for all inboxes.
    std::optional<MailboxRef> mailboxRef() const;
    // Whether the selection is that mailbox, chosen in the tree or among the favourites.
    bool pointsAt(const MailboxRef &ref) const { return m_kind != Kind::allMailboxes && m_ref == ref; }

    friend bool operator==(const SidebarSelection &, const SidebarSelection &) = default;

private:
    SidebarSelection(Kind kind, MailboxRef ref)
        : m_kind(kind)
        , m_ref(std::move(ref))
    {
    }

    Kind m_kind;
    MailboxRef m_ref; // empty for allMailboxes
};

size_t qHash(const SidebarSelection &selection, size_t seed = 0);

// JSON: an object with exactly one case key whose value is an object, the reference under "_0":
// {"allMailboxes": {}}, {"mailbox": {"_0": {...}}}, {"favorite": {"_0": {...}}}. No known case key, or
// more than one, fails with "Invalid number of keys found, expected one."; other keys are ignored.
template <> struct JSONCoder<SidebarSelection> {
    static JSON encode(const SidebarSelection &selection);
    static SidebarSelection decode(const JSON &json);
};

} // namespace ostrel
