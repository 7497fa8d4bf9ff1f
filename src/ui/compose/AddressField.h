#pragma once
// One recipient field (To, Cc or Bcc) with its completion list: while the last address of the list is
// typed, matching addresses from the model show in a small floating panel under the field that leaves
// the keyboard focus in the field. Up and Down move the highlight, Return and Tab write the highlighted
// address, Escape closes the list; the mouse highlights by hovering and chooses by clicking.

#include <QtWidgets/QLineEdit>

class QListView;

namespace ostrel {

class AddressCompletion;
class MailModel;
class Preferences;

class AddressField : public QLineEdit {
    Q_OBJECT
public:
    AddressField(MailModel &model, Preferences &preferences, QWidget *parent = nullptr);
    ~AddressField() override;

    AddressCompletion &completion() const { return *m_completion; }
    // The floating list (hidden while there is nothing to offer).
    QWidget *panel() const { return m_panel; }
    QListView *list() const { return m_list; }

signals:
    // The text changed by typing or by a completion (not by setText).
    void recipientsEdited(const QString &text);

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    // The list shown under the field, or hidden when it is empty.
    void present();
    // Handles the completion keys; false leaves the key to the field.
    bool completionKey(QKeyEvent *event);

    AddressCompletion *m_completion;
    QWidget *m_panel;
    QListView *m_list;
    class SuggestionModel *m_model;
};

} // namespace ostrel
