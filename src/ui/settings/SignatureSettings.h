/*
 * The widget holds the presenter by value, and its list model reads the same one through a
 * reference, so list and editors show one state. The delegate knows the model only through its
 * roles.
 */
#pragma once
// The Signatures tab: the sending identities on the left, the selected one's signature on the right
// in the formatted editor or as HTML source, stored only by Save and Clear.

#include "ui/settings/SignatureSettingsPresenter.h"

#include <QtCore/QAbstractListModel>
#include <QtWidgets/QStyledItemDelegate>
#include <QtWidgets/QWidget>

class QCheckBox;
class QLabel;
class QListView;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;

namespace ostrel {

class SignatureEditor;

class IdentityListModel : public QAbstractListModel {
    Q_OBJECT
public:
    // Starts above the roles Qt reserves: 257, 258 and 259. The title goes under Qt::DisplayRole.
    enum Role { idRole = Qt::UserRole + 1, emailRole, signedRole };
    explicit IdentityListModel(SignatureSettingsPresenter &presenter, QObject *parent = nullptr);
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    void reload();
    int row(const QString &identityId) const;

private:
    SignatureSettingsPresenter &m_presenter;
    // Copy taken by reload; the presenter may have moved on since.
    QList<SignatureSettingsPresenter::Choice> m_choices;
};

class IdentityDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

class SignatureSettings : public QWidget {
    Q_OBJECT
public:
    SignatureSettings(MailModel &model, Preferences &preferences, QWidget *parent = nullptr);
    SignatureSettingsPresenter &presenter() { return m_presenter; }

private:
    void refresh();
    void reloadEditors();

    Preferences &m_preferences;
    // Built before the constructor's body, where the list model reads it at once.
    SignatureSettingsPresenter m_presenter;
    // This and the widgets below belong to their Qt parents; nothing here deletes them.
    IdentityListModel *m_model;
    QListView *m_list;
    QCheckBox *m_showAliases;
    // Page 0 is the placeholder, page 1 the editor.
    QStackedWidget *m_pane;
    QLabel *m_placeholder;
    QPushButton *m_formatted;
    QPushButton *m_source;
    // Page 0 is the formatted editor, page 1 the source.
    QStackedWidget *m_editors;
    SignatureEditor *m_editor;
    QPlainTextEdit *m_sourceEditor;
    QLabel *m_savedMark;
    QPushButton *m_clear;
    QPushButton *m_save;
};

} // namespace ostrel
