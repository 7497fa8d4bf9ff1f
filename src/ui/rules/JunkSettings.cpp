/*
 * Builds the junk mail tab as Qt widgets and keeps them in step with a JunkSettingsPresenter,
 * which holds the lists, the typed text and the rules for what may be edited. User input goes one
 * way, from a widget signal to a presenter call. The answer comes back through the presenter's
 * changed signal, on which refresh() reads the whole state again and writes it into the widgets.
 * Because of that loop, writes from refresh() must not look like user input. Loading starts on the
 * first show, not on construction.
 */
#include "ui/rules/JunkSettings.h"

#include "app/Confirmation.h"
#include "app/SymbolIcons.h"
#include "ui/rules/JunkSettingsPresenter.h"
#include "ui/rules/RulesAccountPicker.h"
#include "ui/rules/RulesStyle.h"

#include <QtCore/QSignalBlocker>
#include <QtCore/QStringListModel>
#include <QtGui/QGuiApplication>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QFrame>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListView>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QStyledItemDelegate>
#include <QtWidgets/QVBoxLayout>

namespace ostrel {

namespace {

// The presenter's listHeight() is given only a number of rows, so its idea of a row's height has
// to agree with this one for the list to end on a full row.
constexpr int rowHeight = 22;
constexpr int buttonSize = 16;

// One entry of a junk list: the address, shortened in the middle, and its remove button.
class JunkEntryDelegate : public QStyledItemDelegate {
public:
    JunkEntryDelegate(JunkSettingsPresenter &presenter, JunkRuleRole role, QObject *parent)
        : QStyledItemDelegate(parent)
        , m_presenter(presenter)
        , m_role(role)
    {
    }

    // Shared by paint() and editorEvent(), so the icon and its click area cannot drift apart. In a
    // row 200 wide and 22 high at the origin, right() is 199, so the button starts at x 180 and
    // covers 180 to 195, leaving 4 pixels free. The centre is y 10, so it starts at y 2.
    static QRect removeRect(const QRect &row)
    {
        return QRect(row.right() - 4 - buttonSize + 1, row.center().y() - buttonSize / 2, buttonSize, buttonSize);
    }

    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override { return { 100, rowHeight }; }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        painter->save();
        const QRect button = removeRect(option.rect);
        // The right edge is pulled in to 6 pixels left of the button's left edge. In the 200 wide
        // row that is 199 - (199 - 180 + 6) = 174, so a long address never runs under the icon.
        const QRect text = option.rect.adjusted(6, 1, -(option.rect.right() - button.left() + 6), -1);
        // The font has to be set before the text is shortened, since the metrics below are taken
        // from the painter's current font.
        painter->setFont(rulesui::font(12));
        painter->setPen(option.palette.color(QPalette::Text));
        // Cutting in the middle keeps both the start of the name and the end of the domain
        // readable.
        painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
            QFontMetrics(painter->font()).elidedText(index.data().toString(), Qt::ElideMiddle, text.width()));
        SymbolIcons::icon(QStringLiteral("minus.circle"))
            .paint(painter, button, Qt::AlignCenter,
                (option.state & QStyle::State_Enabled) ? QIcon::Normal : QIcon::Disabled);
        painter->restore();
    }

    // Turns a click on the icon into a removal. The view offers mouse events to its delegate even
    // with edit triggers switched off, so this works in a list that cannot be edited in place.
    // Returning false leaves the event to the view's default handling.
    bool editorEvent(
        QEvent *event, QAbstractItemModel *, const QStyleOptionViewItem &option, const QModelIndex &index) override
    {
        // A disabled view clears State_Enabled, which also greys the icon in paint(), so a row
        // that looks inactive is inactive.
        if (event->type() != QEvent::MouseButtonRelease || !(option.state & QStyle::State_Enabled))
            return false;
        const auto *mouse = static_cast<QMouseEvent *>(event);
        // The click area is 2 pixels larger than the icon on every side, 20 by 20 for a 16 pixel
        // button.
        if (!removeRect(option.rect).adjusted(-2, -2, 2, 2).contains(mouse->position().toPoint()))
            return false;
        // The entry is named by its text and not by its row, because a filter makes row numbers
        // differ from positions in the full list. The call refreshes the view before it returns
        // and can reset the model, so the index must not be used after it.
        m_presenter.remove(m_role, index.data().toString());
        return true;
    }

private:
    // Borrowed, not owned. The presenter is a child of the JunkSettings widget that also holds the
    // view.
    JunkSettingsPresenter &m_presenter;
    JunkRuleRole m_role;
};

QLabel *footnote(QWidget *parent)
{
    auto *label = rulesui::secondaryLabel(QString(), 11, parent);
    label->setWordWrap(true);
    return label;
}

QPushButton *smallButton(const QString &text, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    rulesui::makeSmall(button);
    // Without this, a button inside a dialog could become its default and be pressed by Return
    // while the user is typing in one of the fields.
    button->setAutoDefault(false);
    return button;
}

} // namespace

// The presenter is created in the initialiser list because formPage() hands it to the delegates
// and connects to it. refresh() comes last, since it writes to widgets on all three pages without
// checking that they exist.
JunkSettings::JunkSettings(MailModel &model, QWidget *parent)
    : QWidget(parent)
    , m_presenter(new JunkSettingsPresenter(model, this))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_picker = new RulesAccountPicker(model, this);
    column->addWidget(m_picker);
    m_pages = new QStackedWidget(this);
    column->addWidget(m_pages, 1);

    m_unsupportedPage = rulesui::notice(JunkSettingsPresenter::unsupportedTitle, QString(), 8, 380, m_pages);
    // Found by object name, as the notice helper returns only the page. refresh() uses the pointer
    // unchecked, so the helper must keep giving its detail label this name.
    m_unsupportedDetail = m_unsupportedPage->findChild<QLabel *>(QStringLiteral("noticeDetail"));
    m_foreignPage
        = rulesui::notice(JunkSettingsPresenter::foreignTitle, JunkSettingsPresenter::foreignDetail, 10, 380, m_pages);
    m_formPage = formPage();
    for (QWidget *page : { m_unsupportedPage, m_foreignPage, m_formPage })
        m_pages->addWidget(page);

    connect(m_presenter, &JunkSettingsPresenter::changed, this, &JunkSettings::refresh);
    connect(m_presenter, &JunkSettingsPresenter::clearingChanged, this, &JunkSettings::showConfirmation);
    connect(
        m_presenter, &JunkSettingsPresenter::privacySettingsRequested, this, &JunkSettings::privacySettingsRequested);
    // The cast skips the connection when the application object has no GUI. With this widget as
    // context, the connection ends when the tab is destroyed.
    if (auto *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        connect(application, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive)
                m_presenter->applicationBecameActive();
        });
    refresh();
}

// A widget can be shown many times, for instance after being hidden or minimised, but the
// presenter's first load should run once, hence the flag.
void JunkSettings::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_appeared) {
        m_appeared = true;
        m_presenter->appear();
    }
}

// Builds the controls for one role and stores them in that role's Block, which refreshBlock()
// later fills. The role is captured by value in the connections, so both lists share this code and
// the presenter's role-based methods.
QWidget *JunkSettings::listBlock(JunkRuleRole role, QWidget *parent)
{
    Block &b = role == JunkRuleRole::blocked ? m_blocked : m_allowed;
    auto *box = new QWidget(parent);
    auto *stack = new QVBoxLayout(box);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(6);

    auto *header = new QHBoxLayout;
    header->setSpacing(8);
    b.count = rulesui::secondaryLabel(QString(), 11, box);
    b.filter = new QLineEdit(box);
    b.filter->setPlaceholderText(QStringLiteral("Filter"));
    b.filter->setMaximumWidth(180);
    b.filter->setInputMethodHints(Qt::ImhNoPredictiveText);
    b.removeAll = smallButton(QStringLiteral("Remove All"), box);
    header->addWidget(b.count);
    header->addWidget(b.filter);
    header->addStretch(1);
    header->addWidget(b.removeAll);
    stack->addLayout(header);

    b.entries = new QListView(box);
    // Neither setModel() nor setItemDelegate() takes ownership, so the view is made the parent of
    // both objects to have them deleted with it.
    b.shown = new QStringListModel(b.entries);
    b.entries->setModel(b.shown);
    b.entries->setItemDelegate(new JunkEntryDelegate(*m_presenter, role, b.entries));
    b.entries->setEditTriggers(QAbstractItemView::NoEditTriggers);
    b.entries->setSelectionMode(QAbstractItemView::NoSelection);
    // As tall as its rows up to eight of them, with a scroll bar only past that: a short list is no
    // one-row box with arrows of its own.
    b.entries->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    b.entries->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    b.entries->setSpacing(0);
    b.entries->setFrameShape(QFrame::StyledPanel);
    b.entries->setAccessibleName(
        role == JunkRuleRole::blocked ? QStringLiteral("Blocked senders") : QStringLiteral("Allowed senders"));
    stack->addWidget(b.entries);
    b.nothing = rulesui::secondaryLabel(QString(), 11, box);
    stack->addWidget(b.nothing);

    auto *entryRow = new QHBoxLayout;
    entryRow->setSpacing(6);
    b.entry = new QLineEdit(box);
    b.entry->setPlaceholderText(role == JunkRuleRole::blocked ? JunkSettingsPresenter::blockedPlaceholder
                                                              : JunkSettingsPresenter::allowedPlaceholder);
    b.entry->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    b.add = smallButton(QStringLiteral("Add"), box);
    entryRow->addWidget(b.entry, 1);
    entryRow->addWidget(b.add);
    stack->addLayout(entryRow);

    // textEdited fires for typing only, not for setText(), so the text that refreshBlock() writes
    // back does not return to the presenter as a new edit.
    connect(b.filter, &QLineEdit::textEdited, this,
        [this, role](const QString &text) { m_presenter->setFilter(role, text); });
    connect(b.entry, &QLineEdit::textEdited, this,
        [this, role](const QString &text) { m_presenter->setEntryText(role, text); });
    // Return reaches the presenter even while the Add button is disabled. That is harmless because
    // add() checks the entry and the editable state itself.
    connect(b.entry, &QLineEdit::returnPressed, this, [this, role] { m_presenter->add(role); });
    connect(b.add, &QPushButton::clicked, this, [this, role] { m_presenter->add(role); });
    // This only raises the question. The list is emptied when the dialog started by
    // showConfirmation() is confirmed.
    connect(b.removeAll, &QPushButton::clicked, this, [this, role] { m_presenter->askToRemoveAll(role); });
    return box;
}

// Builds the scrolling page and assigns the member widgets that refresh() relies on, including
// both blocks through listBlock(). It needs m_pages and m_presenter to be set already.
QWidget *JunkSettings::formPage()
{
    auto *scroll = new QScrollArea(m_pages);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *form = new QWidget(scroll);
    auto *sections = new QVBoxLayout(form);
    sections->setContentsMargins(20, 16, 20, 20);
    sections->setSpacing(14);

    auto *blocked = new QGroupBox(QStringLiteral("Blocked senders"), form);
    auto *blockedLayout = new QVBoxLayout(blocked);
    blockedLayout->addWidget(listBlock(JunkRuleRole::blocked, blocked));
    m_marksAsRead = new QCheckBox(JunkSettingsPresenter::marksAsReadTitle, blocked);
    blockedLayout->addWidget(m_marksAsRead);
    m_blockedFootnote = footnote(blocked);
    blockedLayout->addWidget(m_blockedFootnote);
    sections->addWidget(blocked);

    auto *allowed = new QGroupBox(QStringLiteral("Allowed senders"), form);
    auto *allowedLayout = new QVBoxLayout(allowed);
    allowedLayout->addWidget(listBlock(JunkRuleRole::allowed, allowed));
    auto *trustRow = new QHBoxLayout;
    trustRow->setSpacing(8);
    m_trust = smallButton(JunkSettingsPresenter::trustButton, allowed);
    m_progress = rulesui::busyBar(allowed);
    trustRow->addWidget(m_trust);
    trustRow->addWidget(m_progress);
    trustRow->addStretch(1);
    allowedLayout->addLayout(trustRow);
    m_trustFootnote = footnote(allowed);
    allowedLayout->addWidget(m_trustFootnote);
    m_noAccess = new QWidget(allowed);
    auto *noAccess = new QHBoxLayout(m_noAccess);
    noAccess->setContentsMargins(0, 0, 0, 0);
    noAccess->setSpacing(8);
    noAccess->addWidget(rulesui::secondaryLabel(JunkSettingsPresenter::noAccessText, 11, m_noAccess));
    // An ampersand in a button's text would mark a shortcut key.
    QString privacyText = JunkSettingsPresenter::privacyButton;
    // replace() changes the string in place, so it works on a copy and leaves the shared constant
    // alone. The doubled ampersand in "Contacts && Calendar" is drawn as a single one.
    auto *privacy = smallButton(privacyText.replace(QLatin1Char('&'), QStringLiteral("&&")), m_noAccess);
    noAccess->addWidget(privacy);
    noAccess->addStretch(1);
    allowedLayout->addWidget(m_noAccess);
    sections->addWidget(allowed);

    // The note gets a group box of its own so that refresh() can hide frame and text together when
    // there is nothing to say.
    m_noteSection = new QGroupBox(form);
    auto *noteLayout = new QVBoxLayout(m_noteSection);
    m_note = footnote(m_noteSection);
    noteLayout->addWidget(m_note);
    sections->addWidget(m_noteSection);

    auto *training = new QGroupBox(QStringLiteral("Training"), form);
    auto *trainingLayout = new QVBoxLayout(training);
    m_training = footnote(training);
    // The training text contains bold markup. The presenter escapes the mailbox name it puts in,
    // so that name cannot be read as markup.
    m_training->setTextFormat(Qt::RichText);
    trainingLayout->addWidget(m_training);
    sections->addWidget(training);

    auto *spam = new QGroupBox(QStringLiteral("Spam filtering"), form);
    auto *spamLayout = new QVBoxLayout(spam);
    QLabel *spamText = footnote(spam);
    spamText->setText(JunkSettingsPresenter::spamFilteringText);
    spamLayout->addWidget(spamText);
    sections->addWidget(spam);
    sections->addStretch(1);
    scroll->setWidget(form);

    // toggled also fires when code changes the box, not only on a click, which is why refresh()
    // blocks its signals.
    connect(m_marksAsRead, &QCheckBox::toggled, m_presenter, &JunkSettingsPresenter::setMarksAsRead);
    connect(m_trust, &QPushButton::clicked, m_presenter, &JunkSettingsPresenter::trustContacts);
    connect(privacy, &QPushButton::clicked, m_presenter, &JunkSettingsPresenter::openPrivacySettings);
    return scroll;
}

QString JunkSettings::page() const
{
    QWidget *current = m_pages->currentWidget();
    if (current == m_unsupportedPage)
        return QStringLiteral("unsupported");
    if (current == m_foreignPage)
        return QStringLiteral("foreign");
    return QStringLiteral("form");
}

// Copies the presenter's state for one role into its Block. It runs after every keystroke in these
// fields, so the fields and the list are written only when they differ.
void JunkSettings::refreshBlock(JunkRuleRole role)
{
    const Block &b = block(role);
    const bool editable = m_presenter->isEditable();
    b.count->setText(m_presenter->countText(role));
    b.filter->setVisible(m_presenter->showsFilter(role));
    // setText() moves the cursor to the end, so writing back an unchanged text would disturb
    // someone typing in the middle of it.
    if (b.filter->text() != m_presenter->filter(role))
        b.filter->setText(m_presenter->filter(role));
    b.removeAll->setVisible(m_presenter->showsRemoveAll(role));
    b.removeAll->setEnabled(editable);
    const QStringList shown = m_presenter->shownEntries(role);
    // Setting the strings resets the model, which would lose the scroll position on each unrelated
    // change.
    if (b.shown->stringList() != shown)
        b.shown->setStringList(shown);
    // The list is hidden for an empty result. The label below appears only if a filter caused it;
    // for a list with no entries the count text says so.
    b.entries->setVisible(!shown.isEmpty());
    b.entries->setFixedHeight(JunkSettingsPresenter::listHeight(int(shown.size())));
    b.entries->setEnabled(editable);
    const std::optional<QString> nothing = m_presenter->nothingMatches(role);
    b.nothing->setVisible(nothing.has_value());
    b.nothing->setText(nothing.value_or(QString()));
    if (b.entry->text() != m_presenter->entryText(role))
        b.entry->setText(m_presenter->entryText(role));
    b.add->setEnabled(m_presenter->canAdd(role));
}

// Pulls the complete state, pages that are not showing included, so switching pages never reveals
// old text. It makes no assumption about which value changed.
void JunkSettings::refresh()
{
    switch (m_presenter->content()) {
    case JunkSettingsPresenter::Content::unsupported:
        m_pages->setCurrentWidget(m_unsupportedPage);
        break;
    case JunkSettingsPresenter::Content::foreign:
        m_pages->setCurrentWidget(m_foreignPage);
        break;
    case JunkSettingsPresenter::Content::form:
        m_pages->setCurrentWidget(m_formPage);
        break;
    }
    if (m_unsupportedDetail->text() != m_presenter->unsupportedDetail())
        rulesui::setNoticeDetail(m_unsupportedDetail, m_presenter->unsupportedDetail());
    if (auto *title = m_unsupportedPage->findChild<QLabel *>(QStringLiteral("noticeTitle")))
        title->setText(m_presenter->unsupportedNoticeTitle());
    refreshBlock(JunkRuleRole::blocked);
    refreshBlock(JunkRuleRole::allowed);
    {
        // Without the blocker, a value loaded from the model would emit toggled, reach
        // setMarksAsRead() and be saved straight back as if the user had clicked.
        const QSignalBlocker blocker(m_marksAsRead);
        m_marksAsRead->setChecked(m_presenter->marksAsRead());
    }
    m_marksAsRead->setEnabled(m_presenter->isEditable());
    m_trust->setEnabled(m_presenter->isEditable());
    m_blockedFootnote->setText(m_presenter->blockedFootnote());
    m_progress->setVisible(m_presenter->isSaving());
    m_trustFootnote->setText(m_presenter->trustFootnote());
    m_noAccess->setVisible(m_presenter->showsNoAccess());
    m_noteSection->setVisible(m_presenter->note().has_value());
    m_note->setText(m_presenter->note().value_or(QString()));
    m_training->setText(m_presenter->trainingText());
}

// Follows the presenter's pending question in both directions: it opens a dialog when one is
// raised and closes it when the question is settled. A new dialog opens only if m_confirmation is
// null again by then.
void JunkSettings::showConfirmation()
{
    if (m_presenter->clearing() && !m_confirmation) {
        m_confirmation = Confirmation::ask(
            this, m_presenter->clearingTitle(), QString(), QStringLiteral("Remove All"), [this](bool confirmed) {
                // Either answer clears the pending question in the presenter, which emits
                // clearingChanged and brings control back here to the closing branch.
                if (confirmed)
                    m_presenter->confirmRemoveAll();
                else
                    m_presenter->cancelRemoveAll();
            });
    } else if (!m_presenter->clearing() && m_confirmation) {
        rulesui::dismiss(m_confirmation);
    }
}

} // namespace ostrel
