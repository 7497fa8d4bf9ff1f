#pragma once
// The main window's search field: edits the model's search text, offers the model's suggestions, picks
// the scope (this mailbox or all mailboxes) and runs the search at once on Return.

#include <QtWidgets/QWidget>

class QAction;
class QComboBox;
class QCompleter;
class QLineEdit;
class QStandardItemModel;

namespace ostrel {

class MailModel;

class SearchField : public QWidget {
    Q_OBJECT
public:
    explicit SearchField(MailModel &model, QWidget *parent = nullptr);

    QLineEdit *edit() const { return m_edit; }
    QComboBox *scope() const { return m_scope; }

    // What the field does, also driven directly by tests.
    void textChanged(const QString &text);
    void submit();
    void setScope(bool everywhere);
    void choose(const QString &completion);

protected:
    void changeEvent(QEvent *event) override;

private:
    void showSymbols();
    void refreshSuggestions();
    MailModel &m_model;
    QLineEdit *m_edit = nullptr;
    QComboBox *m_scope = nullptr;
    QAction *m_magnifier = nullptr;
    QCompleter *m_completer = nullptr;
    QStandardItemModel *m_suggestions = nullptr;
    bool m_updating = false;
};

} // namespace ostrel
