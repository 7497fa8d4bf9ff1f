#pragma once
// The "Junk Mail" tab of the settings window: the account picker above the blocked and allowed
// senders of the shown account, or the notice that its server cannot hold them or that its script was
// written elsewhere. Shows JunkSettingsPresenter; the settings window builds it each time the tab is
// chosen.

#include "rules/JunkList.h"

#include <QtWidgets/QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QListView;
class QMessageBox;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QStringListModel;

namespace ostrel {

class JunkSettingsPresenter;
class MailModel;
class RulesAccountPicker;

class JunkSettings : public QWidget {
    Q_OBJECT
public:
    explicit JunkSettings(MailModel &model, QWidget *parent = nullptr);

    JunkSettingsPresenter &presenter() const { return *m_presenter; }
    // "unsupported", "foreign" or "form".
    QString page() const;

    // One list's block of controls, for tests.
    struct Block {
        QLabel *count = nullptr;
        QLineEdit *filter = nullptr;
        QPushButton *removeAll = nullptr;
        QListView *entries = nullptr;
        QStringListModel *shown = nullptr;
        QLabel *nothing = nullptr;
        QLineEdit *entry = nullptr;
        QPushButton *add = nullptr;
    };
    const Block &block(JunkRuleRole role) const { return role == JunkRuleRole::blocked ? m_blocked : m_allowed; }
    QCheckBox *marksAsRead() const { return m_marksAsRead; }
    QPushButton *trustButton() const { return m_trust; }
    QLabel *note() const { return m_note; }
    QWidget *noAccessRow() const { return m_noAccess; }
    QMessageBox *removeAllConfirmation() const { return m_confirmation; }

signals:
    // "Open Privacy Settings": the settings window shows the Contacts & Calendar tab.
    void privacySettingsRequested();

protected:
    void showEvent(QShowEvent *event) override;

private:
    QWidget *formPage();
    QWidget *listBlock(JunkRuleRole role, QWidget *parent);
    void refresh();
    void refreshBlock(JunkRuleRole role);
    void showConfirmation();

    JunkSettingsPresenter *m_presenter;
    RulesAccountPicker *m_picker;
    QStackedWidget *m_pages;
    QWidget *m_unsupportedPage;
    QLabel *m_unsupportedDetail = nullptr;
    QWidget *m_foreignPage;
    QWidget *m_formPage;
    Block m_blocked;
    Block m_allowed;
    QCheckBox *m_marksAsRead = nullptr;
    QLabel *m_blockedFootnote = nullptr;
    QPushButton *m_trust = nullptr;
    QProgressBar *m_progress = nullptr;
    QLabel *m_trustFootnote = nullptr;
    QWidget *m_noAccess = nullptr;
    QWidget *m_noteSection = nullptr;
    QLabel *m_note = nullptr;
    QLabel *m_training = nullptr;
    QMessageBox *m_confirmation = nullptr;
    bool m_appeared = false;
};

} // namespace ostrel
