#pragma once
// The "Contacts" window: the searchable list of the model's contacts with its bottom bar on the left,
// and on the right the selected contact's card, the contact editor, or the no-selection view. The
// ContactsPresenter holds the behaviour; this widget shows it and forwards the user's input.

#include <QtWidgets/QWidget>

class QLabel;
class QLineEdit;
class QListView;
class QStackedWidget;
class QToolButton;

namespace ostrel {

class ContactCardView;
class ContactEditor;
class ContactsPresenter;
class MailModel;
class Preferences;

class ContactsWindow : public QWidget {
    Q_OBJECT
public:
    static inline const QString identifier = QStringLiteral("ostrel-contacts");

    // `model` and `preferences` must outlive the window.
    ContactsWindow(MailModel &model, Preferences &preferences, QWidget *parent = nullptr);

    ContactsPresenter &presenter() const { return *m_presenter; }
    ContactEditor *editor() const { return m_editor; }
    ContactCardView *card() const { return m_card; }
    QListView *list() const { return m_list; }

private:
    void refresh();
    void showRowMenu(const QPoint &at);
    void confirmDelete();

    ContactsPresenter *m_presenter;
    QLineEdit *m_search = nullptr;
    QListView *m_list = nullptr;
    QWidget *m_overlay = nullptr;
    QToolButton *m_add = nullptr;
    QToolButton *m_delete = nullptr;
    QLabel *m_emptyText = nullptr;
    QToolButton *m_density = nullptr;
    QLabel *m_count = nullptr;
    QStackedWidget *m_detail = nullptr;
    ContactEditor *m_editor = nullptr;
    ContactCardView *m_card = nullptr;
    bool m_refreshing = false;
};

} // namespace ostrel
