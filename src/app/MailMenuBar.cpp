#include "app/MailMenuBar.h"

#include "model/MailModel.h"
#include "preferences/Preferences.h"

#include <QtGui/QInputMethodQueryEvent>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>

#include <array>

namespace ostrel {

MailMenuBar::MailMenuBar(QMenuBar *bar, MailModel &model, Preferences &preferences, MailCommandActions actions)
    : QObject(bar)
    , m_bar(bar)
    , m_commands(model, preferences, std::move(actions))
{
    // A toggle chosen from a menu changes a setting while its menu is still closing: the update waits
    // for the next turn of the event loop.
    connect(&preferences, &Preferences::changed, this,
        [this] { QMetaObject::invokeMethod(this, &MailMenuBar::rebuild, Qt::QueuedConnection); });
    connect(&model, &MailModel::changed, this, [this](MailModel::Property property) {
        if (property == MailModel::Property::openedMessage)
            rebuild();
    });
    rebuild();
    qApp->installEventFilter(this);
}

bool MailMenuBar::isTextField(QObject *focus)
{
    if (!focus)
        return false;
    QInputMethodQueryEvent query(Qt::ImEnabled);
    QCoreApplication::sendEvent(focus, &query);
    return query.value(Qt::ImEnabled).toBool();
}

namespace {

constexpr char textFieldProperty[] = "ostrelTextField";

} // namespace

void MailMenuBar::markTextField(QWidget *widget)
{
    widget->setProperty(textFieldProperty, true);
}

bool MailMenuBar::isInMarkedTextField(const QWidget *focus)
{
    for (const QWidget *widget = focus; widget; widget = widget->parentWidget())
        if (widget->property(textFieldProperty).toBool())
            return true;
    return false;
}

bool MailMenuBar::isEditingKey(const QKeyEvent &key)
{
    const Qt::KeyboardModifiers modifiers = key.modifiers() & ~Qt::KeypadModifier;
    if (modifiers == Qt::NoModifier || modifiers == Qt::ShiftModifier)
        return true;
    if (key.key() == Qt::Key_Backspace || key.key() == Qt::Key_Delete)
        return true;
    static constexpr std::array editing { QKeySequence::Undo, QKeySequence::Redo, QKeySequence::Cut,
        QKeySequence::Copy, QKeySequence::Paste, QKeySequence::SelectAll, QKeySequence::Deselect,
        QKeySequence::Delete, QKeySequence::Backspace, QKeySequence::DeleteStartOfWord,
        QKeySequence::DeleteEndOfWord, QKeySequence::DeleteEndOfLine, QKeySequence::DeleteCompleteLine,
        QKeySequence::InsertParagraphSeparator, QKeySequence::InsertLineSeparator, QKeySequence::Bold,
        QKeySequence::Italic, QKeySequence::Underline, QKeySequence::MoveToNextChar,
        QKeySequence::MoveToPreviousChar, QKeySequence::MoveToNextWord, QKeySequence::MoveToPreviousWord,
        QKeySequence::MoveToNextLine, QKeySequence::MoveToPreviousLine, QKeySequence::MoveToNextPage,
        QKeySequence::MoveToPreviousPage, QKeySequence::MoveToStartOfLine, QKeySequence::MoveToEndOfLine,
        QKeySequence::MoveToStartOfBlock, QKeySequence::MoveToEndOfBlock, QKeySequence::MoveToStartOfDocument,
        QKeySequence::MoveToEndOfDocument, QKeySequence::SelectNextChar, QKeySequence::SelectPreviousChar,
        QKeySequence::SelectNextWord, QKeySequence::SelectPreviousWord, QKeySequence::SelectNextLine,
        QKeySequence::SelectPreviousLine, QKeySequence::SelectNextPage, QKeySequence::SelectPreviousPage,
        QKeySequence::SelectStartOfLine, QKeySequence::SelectEndOfLine, QKeySequence::SelectStartOfBlock,
        QKeySequence::SelectEndOfBlock, QKeySequence::SelectStartOfDocument, QKeySequence::SelectEndOfDocument };
    for (const QKeySequence::StandardKey standard : editing)
        if (key.matches(standard))
            return true;
    return false;
}

bool MailMenuBar::eventFilter(QObject *watched, QEvent *event)
{
    // Before a key goes to the window's shortcuts, the object with the focus is asked whether it
    // takes the key itself (once, and again for each of its parents while none does). A web page
    // answers later: it takes every key first and hands back those its page leaves alone, asking the
    // web view's parents again. Either way the question is whether the focus is in a text field.
    if (event->type() != QEvent::ShortcutOverride)
        return false;
    QObject *focusObject = QGuiApplication::focusObject();
    const QWidget *focus = QApplication::focusWidget();
    if (!focus || focus->window() != m_bar->window())
        return false;
    // On its way to the focus: the focus itself, or a widget around it.
    bool towardsFocus = watched == focusObject;
    for (const QWidget *widget = focus; widget && !towardsFocus; widget = widget->parentWidget())
        towardsFocus = watched == widget;
    if (!towardsFocus)
        return false;
    if (!isInMarkedTextField(focus) && !isTextField(focusObject))
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    const QKeySequence pressed(QKeyCombination(key->modifiers() & ~Qt::KeypadModifier, Qt::Key(key->key())));
    bool menuKey = false;
    for (const std::vector<QAction *> &menu : m_actions)
        for (const QAction *action : menu)
            menuKey = menuKey || (!action->isSeparator() && action->shortcut() == pressed);
    if (!menuKey || (!isEditingKey(*key) && !m_notFromTextFields.contains(pressed)))
        return false;
    // The field takes it: the key comes to it as a key press and the menu does not act.
    event->accept();
    return true;
}

bool MailMenuBar::hasShape(const QList<CommandMenu> &menus) const
{
    if (size_t(menus.size()) != m_actions.size())
        return false;
    for (qsizetype m = 0; m < menus.size(); ++m) {
        const QList<MenuCommand> &items = menus.at(m).items;
        if (size_t(items.size()) != m_actions.at(m).size())
            return false;
        for (qsizetype i = 0; i < items.size(); ++i)
            if (items.at(i).separator != m_actions.at(m).at(i)->isSeparator())
                return false;
    }
    return true;
}

void MailMenuBar::build(const QList<CommandMenu> &menus)
{
    // The menus made before go too (later: this may run inside one of their signals).
    m_bar->clear();
    for (QMenu *menu : std::as_const(m_menus))
        menu->deleteLater();
    m_menus.clear();
    m_actions.assign(size_t(menus.size()), {});
    m_runs.assign(size_t(menus.size()), {});
    for (qsizetype m = 0; m < menus.size(); ++m) {
        QMenu *shown = m_bar->addMenu(menus.at(m).title);
        m_menus.append(shown);
        for (qsizetype i = 0; i < menus.at(m).items.size(); ++i) {
            QAction *action = nullptr;
            if (menus.at(m).items.at(i).separator) {
                action = shown->addSeparator();
            } else {
                action = shown->addAction(QString());
                connect(action, &QAction::triggered, this, [this, m, i] {
                    // Copied: the command may bring the menus up to date while it runs.
                    const std::function<void()> run = m_runs.at(size_t(m)).at(size_t(i));
                    if (run)
                        run();
                });
            }
            m_actions[size_t(m)].push_back(action);
            m_runs[size_t(m)].emplace_back();
        }
    }
}

void MailMenuBar::rebuild()
{
    const QList<CommandMenu> menus = m_commands.menus();
    if (!hasShape(menus))
        build(menus);
    m_notFromTextFields.clear();
    for (qsizetype m = 0; m < menus.size(); ++m) {
        m_menus.at(m)->setTitle(menus.at(m).title);
        for (qsizetype i = 0; i < menus.at(m).items.size(); ++i) {
            const MenuCommand &command = menus.at(m).items.at(i);
            if (command.separator)
                continue;
            QAction *action = m_actions[size_t(m)][size_t(i)];
            action->setText(command.title);
            action->setShortcut(command.shortcut);
            action->setEnabled(command.enabled);
            action->setCheckable(command.checked.has_value());
            if (command.checked)
                action->setChecked(*command.checked);
            m_runs[size_t(m)][size_t(i)] = command.action;
            if (!command.fromTextFields && !command.shortcut.isEmpty())
                m_notFromTextFields.append(command.shortcut);
        }
    }
}

} // namespace ostrel
