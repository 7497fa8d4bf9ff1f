/*
 * Edits a private copy of one contact and reports each change through onChange. User input goes
 * from a widget into m_contact and then through write(), which refreshes the save button and hands
 * the copy out. setContact() is the way back: it refills just the widgets whose text differs, and
 * rebuilds the address and phone rows when their ids have changed. Those rows are made by
 * rebuildEntries(), while the fixed fields are registered by field().
 */
#include "ui/pim/ContactEditor.h"

#include "app/LaterDeletion.h"
#include "ui/pim/PimStyle.h"

#include <QtCore/QSignalBlocker>
#include <QtGui/QKeySequence>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

namespace ostrel {

namespace {

using Kind = ContactEditorRules::Kind;

QWidget *group(const QString &title, QLayout *content, QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(pim::label(title.toUpper(), 10, QFont::DemiBold, true, box));
    layout->addLayout(content);
    return box;
}

// The ids in list order serve as a key for the rows on screen: an added, removed or moved entry
// changes the key, an edited label or value does not.
QList<QUuid> ids(const QList<MailContact::Labelled> &entries)
{
    QList<QUuid> result;
    for (const auto &entry : entries)
        result.append(entry.id);
    return result;
}

} // namespace

ContactEditor::ContactEditor(QWidget *parent)
    : QWidget(parent)
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    const auto [scroll, form, column] = pim::scrollingForm(this, 18, 14);

    m_title = pim::label(QString(), 15, QFont::DemiBold, false, form);
    column->addWidget(m_title);

    auto *names = new QVBoxLayout;
    auto *nameLine = new QHBoxLayout;
    nameLine->setSpacing(6);
    QLineEdit *prefix = field(QStringLiteral("Prefix"), &MailContact::prefix);
    prefix->setFixedWidth(60);
    QLineEdit *middle = field(QStringLiteral("Middle"), &MailContact::middleName);
    middle->setFixedWidth(80);
    QLineEdit *suffix = field(QStringLiteral("Suffix"), &MailContact::suffix);
    suffix->setFixedWidth(60);
    nameLine->addWidget(prefix);
    nameLine->addWidget(field(QStringLiteral("First"), &MailContact::firstName), 1);
    nameLine->addWidget(middle);
    nameLine->addWidget(field(QStringLiteral("Last"), &MailContact::lastName), 1);
    nameLine->addWidget(suffix);
    names->addLayout(nameLine);
    names->addWidget(field(QStringLiteral("Nickname"), &MailContact::nickname));
    column->addWidget(group(QStringLiteral("Name"), names, form));

    auto *work = new QVBoxLayout;
    work->addWidget(field(QStringLiteral("Company"), &MailContact::organization));
    work->addWidget(field(QStringLiteral("Job Title"), &MailContact::jobTitle));
    column->addWidget(group(QStringLiteral("Work"), work, form));

    for (const Kind kind : { Kind::email, Kind::phone }) {
        auto *list = new QVBoxLayout;
        list->setSpacing(5);
        // The entry rows get a layout of their own, so that rebuildEntries() can clear it without
        // touching the "Add" button below.
        auto *rows = new QVBoxLayout;
        rows->setSpacing(5);
        list->addLayout(rows);
        auto *add = new QToolButton(form);
        add->setAutoRaise(true);
        add->setText(QStringLiteral("Add"));
        add->setFont(pim::font(11));
        const QIcon plus = pim::symbol(QStringLiteral("plus.circle"));
        // Without the symbol the button stays text only.
        if (!plus.isNull()) {
            add->setIcon(plus);
            add->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        }
        // The contact is changed first, because rebuildEntries() builds the rows from it; write()
        // comes last and reports the finished state.
        connect(add, &QToolButton::clicked, this, [this, kind] {
            ContactEditorRules::addEntry(m_contact, kind);
            rebuildEntries(kind);
            write();
        });
        list->addWidget(add, 0, Qt::AlignLeft);
        (kind == Kind::email ? m_emails : m_phones) = rows;
        column->addWidget(group(kind == Kind::email ? QStringLiteral("Email") : QStringLiteral("Phone"), list, form));
    }

    auto *noteBox = new QVBoxLayout;
    m_note = new QPlainTextEdit(form);
    m_note->setFont(pim::font(12));
    m_note->setFixedHeight(70);
    // textChanged also fires when the text is set from code, which is why setContact() blocks the
    // note's signals while filling it.
    connect(m_note, &QPlainTextEdit::textChanged, this, [this] {
        m_contact.note = m_note->toPlainText();
        write();
    });
    noteBox->addWidget(m_note);
    column->addWidget(group(QStringLiteral("Note"), noteBox, form));
    column->addStretch(1);
    outer->addWidget(scroll, 1);
    outer->addWidget(pim::separator(this));

    auto *bar = new QHBoxLayout;
    bar->setContentsMargins(12, 12, 12, 12);
    m_progress = new QProgressBar(this);
    // An empty range makes the bar a busy indicator, as a save has no measurable progress.
    m_progress->setRange(0, 0);
    m_progress->setFixedSize(40, 8);
    m_progress->setTextVisible(false);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setShortcut(QKeySequence(Qt::Key_Escape));
    m_save = new QPushButton(this);
    m_save->setDefault(true);
    m_save->setShortcut(QKeySequence(Qt::Key_Return));
    bar->addWidget(m_progress);
    bar->addStretch(1);
    bar->addWidget(cancel);
    bar->addWidget(m_save);
    outer->addLayout(bar);
    connect(cancel, &QPushButton::clicked, this, [this] {
        if (onCancel)
            onCancel();
    });
    connect(m_save, &QPushButton::clicked, this, [this] {
        if (m_save->isEnabled() && onSave)
            onSave();
    });
}

// Makes a line edit bound to one string of the contact through a pointer to member, so a single
// handler serves all the fixed fields. textEdited reports typing but not setText(), so a refill is
// not written back. The entry in m_fields lets setContact() find the field again; a field made
// elsewhere would not be refilled.
QLineEdit *ContactEditor::field(const QString &placeholder, QString MailContact::*member)
{
    auto *edit = new QLineEdit(this);
    edit->setPlaceholderText(placeholder);
    connect(edit, &QLineEdit::textEdited, this, [this, member](const QString &text) {
        m_contact.*member = text;
        write();
    });
    m_fields.append({ edit, member });
    return edit;
}

// Every user change ends here, after m_contact has been updated. The button is set before onChange
// runs, so a receiver already finds it in its new state.
void ContactEditor::write()
{
    m_save->setEnabled(ContactEditorRules::canSave(m_contact, m_isSaving));
    if (onChange)
        onChange(m_contact);
}

void ContactEditor::setContact(const MailContact &contact, bool isNew, bool isSaving)
{
    // Comparing ids alone means that typing in a row, when it comes back through setContact(),
    // leaves that row's widgets and cursor in place.
    const bool sameRows = ids(contact.emails) == m_emailKey && ids(contact.phones) == m_phoneKey;
    m_contact = contact;
    m_isNew = isNew;
    m_isSaving = isSaving;
    m_title->setText(ContactEditorRules::title(isNew));
    m_save->setText(ContactEditorRules::saveTitle(isNew));
    m_save->setEnabled(ContactEditorRules::canSave(contact, isSaving));
    m_progress->setVisible(isSaving);
    // setText() moves the cursor to the end, so a field that already holds the text is left alone.
    // Typing "x" in the middle of a name would otherwise throw the cursor out of place when the
    // contact came back.
    for (const auto &[edit, member] : m_fields)
        if (edit->text() != contact.*member) {
            const QSignalBlocker block(edit);
            edit->setText(contact.*member);
        }
    if (m_note->toPlainText() != contact.note) {
        // Unblocked, setPlainText() would run the note's handler and report a change the user did
        // not make.
        const QSignalBlocker block(m_note);
        m_note->setPlainText(contact.note);
    }
    // The rows are read from m_contact, so this has to follow its assignment above.
    if (!sameRows) {
        rebuildEntries(Kind::email);
        rebuildEntries(Kind::phone);
    }
}

// Replaces all rows of one kind with new ones built from m_contact. It reports nothing itself;
// callers that changed the contact follow it with write().
void ContactEditor::rebuildEntries(Kind kind)
{
    QVBoxLayout *rows = kind == Kind::email ? m_emails : m_phones;
    // The ids of these entries become the new key, so a contact that comes back with the same
    // entries does not cause a second rebuild.
    const QList<MailContact::Labelled> &entries = ContactEditorRules::entries(m_contact, kind);
    (kind == Kind::email ? m_emailKey : m_phoneKey) = ids(entries);
    // A row goes from inside its own remove button's signal.
    LaterDeletion::clear(rows);
    for (const MailContact::Labelled &entry : entries) {
        // The handlers hold the id rather than a position: after the first of three entries is
        // removed, a stored index 1 would mean a different entry.
        const QUuid id = entry.id;
        auto *line = new QHBoxLayout;
        line->setSpacing(6);
        auto *labels = new QComboBox(this);
        labels->setFixedWidth(92);
        // The choices include the entry's own label even when it is not a standard one, so
        // findData() below finds it. An e-mail labelled "home" gets work, private, other and home,
        // and index 3 is selected.
        for (const auto &choice : ContactEditorRules::labelChoices(kind, entry.label))
            labels->addItem(choice.title, choice.value);
        labels->setCurrentIndex(labels->findData(entry.label));
        // activated fires for a choice by the user and not for setCurrentIndex(), so building the
        // row writes nothing.
        connect(labels, &QComboBox::activated, this, [this, kind, id, labels](int index) {
            for (auto &each : ContactEditorRules::entries(m_contact, kind))
                if (each.id == id)
                    each.label = labels->itemData(index).toString();
            write();
        });
        auto *value = new QLineEdit(entry.value, this);
        value->setPlaceholderText(ContactEditorRules::placeholder(kind));
        connect(value, &QLineEdit::textEdited, this, [this, kind, id](const QString &text) {
            for (auto &each : ContactEditorRules::entries(m_contact, kind))
                if (each.id == id)
                    each.value = text;
            write();
        });
        auto *remove = pim::symbolButton(QStringLiteral("minus.circle"), QStringLiteral("−"), this);
        connect(remove, &QToolButton::clicked, this, [this, kind, id] {
            // Once the click has returned: this button is one of the rows the change rebuilds.
            QMetaObject::invokeMethod(
                this,
                [this, kind, id] {
                    // With the editor as context, the queued call is dropped if the editor is
                    // destroyed first. An id that has gone by then removes nothing.
                    ContactEditorRules::removeEntry(m_contact, kind, id);
                    rebuildEntries(kind);
                    write();
                },
                Qt::QueuedConnection);
        });
        line->addWidget(labels);
        line->addWidget(value, 1);
        line->addWidget(remove);
        rows->addLayout(line);
    }
}

} // namespace ostrel
