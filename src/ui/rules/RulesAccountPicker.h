#pragma once
// The strip across the top of the rules and junk tabs: "Account" and a menu of accounts, or "Rules for"
// and the one account, or nothing without an account. Shows RulesAccountPickerPresenter.

#include <QtWidgets/QWidget>

class QComboBox;
class QLabel;

namespace ostrel {

class MailModel;
class RulesAccountPickerPresenter;

class RulesAccountPicker : public QWidget {
    Q_OBJECT
public:
    explicit RulesAccountPicker(MailModel &model, QWidget *parent = nullptr);

    RulesAccountPickerPresenter &presenter() const { return *m_presenter; }
    QComboBox *menu() const { return m_menu; }
    QLabel *heading() const { return m_heading; }

private:
    void refresh();

    RulesAccountPickerPresenter *m_presenter;
    QWidget *m_menuRow;
    QComboBox *m_menu;
    QLabel *m_heading;
    QWidget *m_headingPartner = nullptr;
};

} // namespace ostrel
