#pragma once
// The contacts window's behaviour: the search over the model's contacts, the count line, the
// selection, the row menus, the copy the editor works on and its save, the delete confirmation, the
// list density, and what the detail pane shows. The card's and the editor's own texts and rules are
// here too, as value helpers over one contact.

#include "pim/MailContact.h"

#include <QCoroTask>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <optional>

namespace ostrel {

class MailModel;
class Preferences;

class ContactsPresenter : public QObject {
    Q_OBJECT
public:
    enum class Detail { editor, card, none };
    enum class MenuItem { newEmail, copyAddress, searchMessages, separator, edit, remove };
    struct Row {
        QString id;
        QString name;
        QString address; // empty when there is none or it is the name itself
    };

    // `model` and `preferences` must outlive the presenter.
    ContactsPresenter(MailModel &model, Preferences &preferences, QObject *parent = nullptr);

    // --- State --------------------------------------------------------------------------------
    const QString &search() const { return m_search; }
    void setSearch(const QString &text);
    const std::optional<QString> &selected() const { return m_selected; }
    // Any change of the selection closes the editor without saving.
    void setSelected(const std::optional<QString> &id);
    const std::optional<MailContact> &draft() const { return m_draft; }
    // The editor's writes.
    void setDraft(const MailContact &contact);
    bool isNew() const { return m_isNew; }
    bool isSaving() const { return m_isSaving; }
    bool isConfirmingDelete() const { return m_confirmingDelete; }

    // --- Derived values -----------------------------------------------------------------------
    QList<MailContact> shown() const;
    std::optional<MailContact> current() const;
    QString countLine() const;
    bool showsEmptyOverlay() const;
    // The computer's contacts are only read: no adding, editing or deleting there.
    bool isReadOnly() const;
    bool canAdd() const { return !isReadOnly(); }
    bool canEdit() const { return !isReadOnly() && current().has_value(); }
    bool canDelete() const { return !isReadOnly() && current().has_value(); }
    // The line under "No Contacts": the source being shown.
    QString emptyText() const;
    Detail detail() const;
    static Row row(const MailContact &contact);
    QList<MenuItem> menu(const MailContact &contact) const;
    bool isCompact() const;
    QString densitySymbol() const;
    QString densityHelp() const;
    QString deleteTitle() const;
    static QString deleteMessage();

    // --- Actions ------------------------------------------------------------------------------
    // A blank contact with one empty work address and one empty mobile number.
    static MailContact blankContact();
    void newContact();
    // The card's "Edit": a copy of the selected contact.
    void editCurrent();
    // The row menu's "Edit" and "Delete" select the row first.
    void edit(const MailContact &contact);
    void requestDelete(const std::optional<MailContact> &contact = std::nullopt);
    void cancelDelete();
    void cancelEditing();
    void toggleDensity();
    void newEmail(const MailContact &contact);
    void searchMessages(const MailContact &contact);
    // The address "Copy Address" puts on the clipboard (the e-mail text alone).
    static QString copiedAddress(const MailContact &contact);
    QCoro::Task<> save();
    QCoro::Task<> confirmDelete();

signals:
    void changed();

private:
    void update();

    MailModel &m_model;
    Preferences &m_preferences;
    QString m_search;
    std::optional<QString> m_selected;
    std::optional<MailContact> m_draft;
    bool m_isNew = false;
    bool m_isSaving = false;
    bool m_confirmingDelete = false;
};

// The card's texts for one contact.
struct ContactCardContent {
    struct Field {
        QString label;
        QString value;
    };
    QString name;
    QString nickname; // in curly quotes; empty: no line
    QString subtitle; // job title and company; empty: no line
    QList<Field> emails;
    QList<Field> phones;
    QString note;

    static ContactCardContent of(const MailContact &contact);
    // The address a click on an e-mail value writes to: the value with the full name, when there is one.
    static EmailAddress composeAddress(const MailContact &contact, const QString &value);
};

// The contact editor's rules and label sets.
struct ContactEditorRules {
    enum class Kind { email, phone };
    struct LabelChoice {
        QString title;
        QString value;
    };

    static QString title(bool isNew);
    static QString saveTitle(bool isNew);
    static QStringList labels(Kind kind);
    static QString placeholder(Kind kind);
    // The label set, plus the entry's own label when it is not one of them ("label" when empty).
    static QList<LabelChoice> labelChoices(Kind kind, const QString &current);
    static bool canSave(const MailContact &contact, bool isSaving);
    static QList<MailContact::Labelled> &entries(MailContact &contact, Kind kind);
    // Appends an empty entry with the set's first label.
    static void addEntry(MailContact &contact, Kind kind);
    static void removeEntry(MailContact &contact, Kind kind, const QUuid &id);
};

} // namespace ostrel
