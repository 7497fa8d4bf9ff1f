/*
 * Builds the rules tab: the account strip over a stack of four pages, for loading, a foreign
 * script, the list and the no-rules notice. The presenter holds the state; its change signal makes
 * refresh copy that state into the widgets, and user actions go back to it as calls. The rule
 * editor and the delete confirmation open and close to follow the presenter's editing and deleting
 * state, and report their results through callbacks. The presenter starts its work when the tab is
 * first shown, not when it is built.
 */
#include "ui/rules/RulesSettings.h"

#include "app/Confirmation.h"
#include "app/SymbolIcons.h"
#include "model/MailModel.h"
#include "ui/rules/RuleEditor.h"
#include "ui/rules/RuleListModel.h"
#include "ui/rules/RuleRowDelegate.h"
#include "ui/rules/RulesAccountPicker.h"
#include "ui/rules/RulesSettingsPresenter.h"
#include "ui/rules/RulesStyle.h"

#include <QtCore/QPointer>
#include <QtGui/QGuiApplication>
#include <QtGui/QShortcut>
#include <QtWidgets/QFrame>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListView>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStackedLayout>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QVBoxLayout>

namespace ostrel {

RulesSettings::RulesSettings(MailModel &model, QWidget *parent)
    : QWidget(parent)
    , m_presenter(new RulesSettingsPresenter(model, this))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_picker = new RulesAccountPicker(model, this);
    column->addWidget(m_picker);
    m_pages = new QStackedWidget(this);
    column->addWidget(m_pages, 1);

    m_loadingPage = new QWidget(m_pages);
    auto *loading = new QVBoxLayout(m_loadingPage);
    loading->addWidget(rulesui::busyBar(m_loadingPage, 80), 0, Qt::AlignCenter);
    m_foreignPage = foreignPage();
    m_listPage = listPage();
    m_noRulesPage
        = rulesui::notice(RulesSettingsPresenter::noRulesTitle, RulesSettingsPresenter::noRulesDetail, 8, 360, m_pages);
    for (QWidget *page : { m_loadingPage, m_foreignPage, m_listPage, m_noRulesPage })
        m_pages->addWidget(page);

    // Connected after the list page is built, so the row model has subscribed first. Qt calls
    // slots in the order of connection, so the rows are already current when refresh runs.
    connect(m_presenter, &RulesSettingsPresenter::changed, this, &RulesSettings::refresh);
    connect(m_presenter, &RulesSettingsPresenter::editingChanged, this, &RulesSettings::showEditor);
    connect(m_presenter, &RulesSettingsPresenter::deletingChanged, this, &RulesSettings::showConfirmation);
    // Coming back to the program is reported to the presenter. The cast yields null under a plain
    // QCoreApplication, and then there is no such state to watch.
    if (auto *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        connect(application, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive)
                m_presenter->applicationBecameActive();
        });
    // Must come last: refresh touches the widgets of all the pages and expects them to exist.
    refresh();
}

RulesSettings::~RulesSettings() = default;

void RulesSettings::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Show events arrive each time the tab comes into view again; the flag limits the presenter's
    // start to the first one.
    if (!m_appeared) {
        m_appeared = true;
        m_presenter->appear();
    }
}

// Builds the page for a script the rule list does not show: an explanation, the script as
// read-only text and the button to take it over. The script's text is filled in by refresh.
QWidget *RulesSettings::foreignPage()
{
    auto *page = new QWidget(m_pages);
    auto *stack = new QVBoxLayout(page);
    stack->setContentsMargins(20, 20, 20, 20);
    stack->setSpacing(12);
    auto *title = new QLabel(RulesSettingsPresenter::foreignTitle, page);
    title->setFont(rulesui::font(14, QFont::Medium));
    stack->addWidget(title);
    auto *explanation = rulesui::secondaryLabel(RulesSettingsPresenter::foreignExplanation, 11, page);
    explanation->setWordWrap(true);
    stack->addWidget(explanation);

    m_script = new QPlainTextEdit(page);
    m_script->setReadOnly(true);
    // Read-only text normally offers selection by mouse only; the keyboard flag allows selecting
    // and copying without one.
    m_script->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_script->setFont(rulesui::monospace(10));
    m_script->setMaximumHeight(260);
    m_script->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_script->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_script->document()->setDocumentMargin(8);
    m_script->setFrameShape(QFrame::StyledPanel);
    m_script->setAccessibleName(QStringLiteral("Script"));
    stack->addWidget(m_script);

    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    m_adopt = new QPushButton(RulesSettingsPresenter::adoptButton, page);
    m_adopt->setDefault(true);
    m_adopt->setAutoDefault(true);
    m_adoptProgress = rulesui::busyBar(page);
    row->addWidget(m_adopt);
    row->addWidget(m_adoptProgress);
    row->addStretch(1);
    stack->addLayout(row);
    stack->addStretch(1);
    connect(m_adopt, &QPushButton::clicked, m_presenter, &RulesSettingsPresenter::adopt);
    // The takeover is the default action of its page: Return presses it, as in a dialog.
    for (const QKeySequence &keys : { QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter) }) {
        auto *shortcut = new QShortcut(keys, page);
        // This context makes the keys work while the script or the button has the focus, yet keeps
        // them from acting when the focus is outside this page.
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, m_adopt, &QPushButton::click);
    }
    return page;
}

// Builds the page with the rule list, its empty notice and the footer. The row model and the
// delegate are children of the list and both talk to the same presenter.
QWidget *RulesSettings::listPage()
{
    auto *page = new QWidget(m_pages);
    auto *stack = new QVBoxLayout(page);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    // The empty notice lies over the list, in the same place.
    auto *area = new QWidget(page);
    auto *layers = new QStackedLayout(area);
    // StackAll keeps both layers visible at once, where the default mode would show only the
    // current one.
    layers->setStackingMode(QStackedLayout::StackAll);
    m_list = new QListView(area);
    m_rows = new RuleListModel(*m_presenter, m_list);
    m_delegate = new RuleRowDelegate(*m_presenter, m_list);
    m_list->setModel(m_rows);
    m_list->setItemDelegate(m_delegate);
    m_list->setFrameShape(QFrame::NoFrame);
    // Rows differ in height, since a summary takes one line or two. Uniform sizes would apply the
    // first row's height to them all.
    m_list->setUniformItemSizes(false);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setDragEnabled(true);
    m_list->setAcceptDrops(true);
    m_list->setDropIndicatorShown(true);
    m_list->setDragDropMode(QAbstractItemView::DragDrop);
    m_list->setDefaultDropAction(Qt::MoveAction);
    // Without overwriting, the drop indicator stands between rows, which matches the model's
    // reading of a drop as an insertion point.
    m_list->setDragDropOverwriteMode(false);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    m_list->setMouseTracking(true);
    m_list->setAccessibleName(QStringLiteral("Rules"));
    m_emptyNotice
        = rulesui::notice(RulesSettingsPresenter::emptyTitle, RulesSettingsPresenter::emptyDetail, 8, 360, area);
    // The notice lies on top of the list and would otherwise swallow clicks and drags meant for
    // it.
    m_emptyNotice->setAttribute(Qt::WA_TransparentForMouseEvents);
    layers->addWidget(m_emptyNotice);
    layers->addWidget(m_list);
    // The current widget is the one raised to the top; refresh then only shows or hides the
    // notice.
    layers->setCurrentWidget(m_emptyNotice);
    stack->addWidget(area, 1);

    auto *line = new QFrame(page);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setForegroundRole(QPalette::Mid);
    stack->addWidget(line);

    auto *footer = new QHBoxLayout;
    footer->setContentsMargins(12, 12, 12, 12);
    footer->setSpacing(8);
    m_add = new QPushButton(SymbolIcons::icon(QStringLiteral("plus")), QStringLiteral("Add Rule"), page);
    m_saveProgress = rulesui::busyBar(page);
    m_footer = rulesui::secondaryLabel(QString(), 11, page);
    footer->addWidget(m_add);
    footer->addWidget(m_saveProgress);
    footer->addStretch(1);
    footer->addWidget(m_footer);
    stack->addLayout(footer);

    connect(m_add, &QPushButton::clicked, m_presenter, &RulesSettingsPresenter::addRule);
    connect(m_list, &QListView::customContextMenuRequested, this, &RulesSettings::contextMenu);
    return page;
}

// Names the page in view. The notice page is the fallback, so a page added to the stack needs its
// own test here or it would be reported as "noRules".
QString RulesSettings::page() const
{
    QWidget *current = m_pages->currentWidget();
    if (current == m_loadingPage)
        return QStringLiteral("loading");
    if (current == m_foreignPage)
        return QStringLiteral("foreign");
    if (current == m_listPage)
        return QStringLiteral("list");
    return QStringLiteral("noRules");
}

// Copies the whole presenter state into the widgets, including pages not in view, so switching
// pages never reveals old content. It may run any number of times; the texts that are costly or
// disturbing to set are compared first.
void RulesSettings::refresh()
{
    switch (m_presenter->state()) {
    case RulesSettingsPresenter::State::loading:
        m_pages->setCurrentWidget(m_loadingPage);
        break;
    case RulesSettingsPresenter::State::foreign:
        m_pages->setCurrentWidget(m_foreignPage);
        break;
    case RulesSettingsPresenter::State::list:
        m_pages->setCurrentWidget(m_listPage);
        break;
    case RulesSettingsPresenter::State::noRules:
        m_pages->setCurrentWidget(m_noRulesPage);
        break;
    }
    if (auto *title = m_noRulesPage->findChild<QLabel *>(QStringLiteral("noticeTitle")))
        title->setText(m_presenter->noRulesNoticeTitle());
    if (auto *detail = m_noRulesPage->findChild<QLabel *>(QStringLiteral("noticeDetail"));
        detail && detail->text() != m_presenter->noRulesNoticeDetail())
        rulesui::setNoticeDetail(detail, m_presenter->noRulesNoticeDetail());
    // Setting the text again would drop the user's selection and scroll position, so it is
    // replaced only when it differs.
    if (m_script->toPlainText() != m_presenter->foreignScript())
        m_script->setPlainText(m_presenter->foreignScript());
    const bool saving = m_presenter->isSaving();
    // Both bars follow the same flag; since they are on different pages, only the one on the
    // current page is seen.
    m_adoptProgress->setVisible(saving);
    m_saveProgress->setVisible(saving);
    const bool editable = m_presenter->isEditable();
    // Disabling the list also clears the enabled state in the options given to the delegate, which
    // then greys the switch and button and ignores clicks.
    m_list->setEnabled(editable);
    m_add->setEnabled(editable);
    m_emptyNotice->setVisible(m_presenter->showsEmptyNotice());
    m_footer->setText(m_presenter->footerText());
}

// Lists the menu's texts for a row, apart from the menu itself. A rule that is not fully
// understood can only be deleted, and a row outside the list gets no items.
QStringList RulesSettings::menuItems(int row) const
{
    if (row < 0 || row >= m_rows->rowCount())
        return {};
    QStringList items;
    if (m_rows->rule(row).isFullyUnderstood())
        items << QStringLiteral("Edit…");
    items << QStringLiteral("Delete");
    return items;
}

void RulesSettings::contextMenu(const QPoint &at)
{
    const QModelIndex index = m_list->indexAt(at);
    if (!index.isValid() || !m_presenter->isEditable())
        return;
    // The menu keeps the rule's id, not its row, because rows can be reordered or reloaded while
    // it is open.
    const QString id = index.data(RuleListModel::idRole).toString();
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const QString &item : menuItems(index.row())) {
        QAction *action = menu->addAction(item);
        // Items are told apart by their text, and anything other than "Delete" opens the editor. A
        // third item in menuItems needs a branch of its own here.
        if (item == QLatin1String("Delete"))
            connect(action, &QAction::triggered, this, [this, id] { m_presenter->askToDelete(id); });
        else
            connect(action, &QAction::triggered, this, [this, id] { m_presenter->edit(id); });
    }
    // popup returns at once, so the menu must outlive this function; WA_DeleteOnClose frees it
    // later. The position is relative to the viewport, not the list, and is mapped from there.
    menu->popup(m_list->viewport()->mapToGlobal(at));
}

// Brings the editor window in line with the presenter. A rule being edited opens an editor if none
// is there, and the end of editing dismisses an open one; a repeated signal changes nothing.
void RulesSettings::showEditor()
{
    const std::optional<MailRule> &editing = m_presenter->editing();
    if (editing && !m_editor) {
        // The callback may outlive the presenter, and the guarded pointer then turns null, so a
        // late result is ignored.
        const QPointer<RulesSettingsPresenter> presenter(m_presenter);
        m_editor = new RuleEditor(
            *editing, m_presenter->isNew(), m_presenter->mailboxNames(),
            [presenter](const std::optional<MailRule> &result) {
                if (presenter)
                    presenter->finishEditing(result);
            },
            this);
        m_editor->setWindowModality(Qt::WindowModal);
        // open does not block; the outcome arrives later through the callback.
        m_editor->open();
    } else if (!editing && m_editor) {
        rulesui::dismiss(m_editor);
    }
}

// Follows the presenter's deleting state as showEditor follows its editing state: asks once while
// a deletion is pending, and takes the question away if the deletion ends by another route.
void RulesSettings::showConfirmation()
{
    if (m_presenter->deleting() && !m_confirmation) {
        m_confirmation = Confirmation::ask(this, m_presenter->deleteTitle(), RulesSettingsPresenter::deleteMessage,
            QStringLiteral("Delete"), [this](bool confirmed) {
                // Any way of closing but "Delete" writes nothing.
                if (confirmed)
                    m_presenter->confirmDelete();
                else
                    m_presenter->cancelDelete();
            });
    } else if (!m_presenter->deleting() && m_confirmation) {
        rulesui::dismiss(m_confirmation);
    }
}

} // namespace ostrel
