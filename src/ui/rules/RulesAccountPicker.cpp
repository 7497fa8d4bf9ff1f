/*
 * Shows the account strip in the form its presenter asks for: a menu, a plain heading or nothing
 * at all. Both variants are built once, and each change of the presenter switches their visibility
 * and refills them. A choice in the menu goes to the presenter, and the strip updates when the
 * presenter signals the change.
 */
#include "ui/rules/RulesAccountPicker.h"

#include "ui/rules/RulesAccountPickerPresenter.h"
#include "ui/rules/RulesStyle.h"

#include <QtCore/QSignalBlocker>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFrame>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

namespace ostrel {

RulesAccountPicker::RulesAccountPicker(MailModel &model, QWidget *parent)
    : QWidget(parent)
    , m_presenter(new RulesAccountPickerPresenter(model, this))
{
    // The strip lies on the bar colour across the full width, with its divider.
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Button);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_menuRow = new QWidget(this);
    auto *row = new QHBoxLayout(m_menuRow);
    row->setContentsMargins(14, 8, 14, 8);
    row->setSpacing(0);
    // "Account" and the menu, or the heading in their place.
    m_headingPartner = new QWidget(m_menuRow);
    auto *pair = new QHBoxLayout(m_headingPartner);
    pair->setContentsMargins(0, 0, 0, 0);
    pair->setSpacing(10);
    auto *accountLabel = rulesui::secondaryLabel(QStringLiteral("Account"), 12, m_headingPartner);
    m_menu = new QComboBox(m_headingPartner);
    m_menu->setMaximumWidth(300);
    m_menu->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_menu->setAccessibleName(QStringLiteral("Account"));
    m_heading = rulesui::secondaryLabel(QString(), 12, m_menuRow);
    pair->addWidget(accountLabel);
    pair->addWidget(m_menu);
    row->addWidget(m_headingPartner);
    row->addWidget(m_heading);
    row->addStretch(1);
    column->addWidget(m_menuRow);

    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setForegroundRole(QPalette::Mid);
    column->addWidget(divider);

    // activated fires only when the user chooses an entry, not when refresh sets the index, so a
    // refresh cannot pick an account.
    connect(m_menu, &QComboBox::activated, m_presenter, &RulesAccountPickerPresenter::pick);
    connect(m_presenter, &RulesAccountPickerPresenter::changed, this, &RulesAccountPicker::refresh);
    // The presenter signals only later changes, so the first state is fetched here.
    refresh();
}

void RulesAccountPicker::refresh()
{
    const RulesAccountPickerPresenter::Form form = m_presenter->form();
    // Without an account the whole strip goes, divider included, and leaves no gap above the
    // pages.
    setVisible(form != RulesAccountPickerPresenter::Form::none);
    const bool menu = form == RulesAccountPickerPresenter::Form::menu;
    m_headingPartner->setVisible(menu);
    m_heading->setVisible(form == RulesAccountPickerPresenter::Form::heading);
    m_heading->setText(m_presenter->heading());
    // Refilling moves the current index through -1 and 0 before the chosen entry is set; the
    // blocker hides these steps from anything connected to the menu.
    const QSignalBlocker blocker(m_menu);
    m_menu->clear();
    if (menu) {
        m_menu->addItems(m_presenter->entries());
        // An index of -1, when no account is the target, leaves the menu without a choice.
        m_menu->setCurrentIndex(m_presenter->selectedIndex());
    }
}

} // namespace ostrel
