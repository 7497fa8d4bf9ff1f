#pragma once
// The "Rules" tab of the settings window: the account picker above one of four contents (loading,
// the notice that the server offers no rules, a script written elsewhere to take over, the rule
// list). Shows RulesSettingsPresenter; the settings window builds it each time the tab is chosen.

#include <QtWidgets/QWidget>

class QLabel;
class QListView;
class QMessageBox;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;

namespace ostrel {

class MailModel;
class RuleEditor;
class RuleListModel;
class RuleRowDelegate;
class RulesAccountPicker;
class RulesSettingsPresenter;

class RulesSettings : public QWidget {
    Q_OBJECT
public:
    explicit RulesSettings(MailModel &model, QWidget *parent = nullptr);
    ~RulesSettings() override;

    RulesSettingsPresenter &presenter() const { return *m_presenter; }
    RulesAccountPicker *picker() const { return m_picker; }
    QListView *list() const { return m_list; }
    RuleRowDelegate *delegate() const { return m_delegate; }
    QPushButton *addButton() const { return m_add; }
    QPushButton *adoptButton() const { return m_adopt; }
    QPlainTextEdit *scriptView() const { return m_script; }
    QLabel *footer() const { return m_footer; }
    // The page on show: "loading", "foreign", "list" or "noRules".
    QString page() const;
    RuleEditor *editor() const { return m_editor; }
    QMessageBox *deleteConfirmation() const { return m_confirmation; }
    // The context menu's items for a row ("Edit…" only for a rule the program can rewrite).
    QStringList menuItems(int row) const;

protected:
    void showEvent(QShowEvent *event) override;

private:
    QWidget *foreignPage();
    QWidget *listPage();
    void refresh();
    void showEditor();
    void showConfirmation();
    void contextMenu(const QPoint &at);

    RulesSettingsPresenter *m_presenter;
    RulesAccountPicker *m_picker;
    QStackedWidget *m_pages;
    QWidget *m_loadingPage;
    QWidget *m_foreignPage;
    QWidget *m_listPage;
    QWidget *m_noRulesPage;
    QPlainTextEdit *m_script = nullptr;
    QPushButton *m_adopt = nullptr;
    QProgressBar *m_adoptProgress = nullptr;
    QListView *m_list = nullptr;
    RuleListModel *m_rows = nullptr;
    RuleRowDelegate *m_delegate = nullptr;
    QWidget *m_emptyNotice = nullptr;
    QPushButton *m_add = nullptr;
    QProgressBar *m_saveProgress = nullptr;
    QLabel *m_footer = nullptr;
    RuleEditor *m_editor = nullptr;
    QMessageBox *m_confirmation = nullptr;
    bool m_appeared = false;
};

} // namespace ostrel
