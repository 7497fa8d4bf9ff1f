/*
 * Builds the widgets of a compose view around a ComposePresenter, which holds the draft and makes
 * the decisions. Input goes to the presenter through edit() and its other calls; its changed()
 * signal comes back and one show function per property redraws from the presenter's state. The
 * body takes a path of its own between the web editor and the presenter, so that typing does not
 * reload the page. The constructor runs appear() before it loads the editor and connects
 * changed(), then draws the first state itself. Questions to the user are window-modal alerts
 * whose answers return to the presenter later.
 */
#include "ui/compose/ComposeView.h"

#include "app/FirstFrame.h"
#include "app/ModalDialogs.h"
#include "app/PlainText.h"
#include "app/SymbolIcons.h"
#include "model/MailModel.h"
#include "preferences/Preferences.h"
#include "ui/compose/AddressCompletion.h"
#include "ui/compose/AddressField.h"
#include "ui/compose/AttachmentBar.h"
#include "ui/compose/ComposeEditor.h"
#include "ui/compose/ComposeFormatBar.h"
#include "ui/compose/ComposePresenter.h"
#include "ui/compose/ComposeWindow.h"
#include "ui/compose/WindowCloseGuard.h"

#include <QtGui/QAction>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QFrame>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

namespace ostrel {

namespace {

using Field = ComposePresenter::Field;
using Property = ComposePresenter::Property;

QFrame *divider()
{
    // Made without a parent, as the header rows are; the layout it is added to gives it one.
    auto *line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setForegroundRole(QPalette::Mid);
    line->setFixedHeight(1);
    return line;
}

// One labelled header row: the title right-aligned in a 60-point column, then the content.
QWidget *headerRow(const QString &title, QWidget *content, QWidget *trailing = nullptr)
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(12, 7, 12, 7);
    layout->setSpacing(8);
    auto *label = new QLabel(title);
    label->setFixedWidth(60);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setForegroundRole(QPalette::PlaceholderText);
    label->setBuddy(content);
    layout->addWidget(label);
    layout->addWidget(content, 1);
    if (trailing)
        layout->addWidget(trailing);
    return row;
}

// Kept as one constant because changeEvent() has to set the very same text again.
const QString ccLink = QStringLiteral("<a href=\"cc\" style=\"text-decoration: none\">Cc/Bcc</a>");

// QLineEdit::setText() moves the cursor to the end, so a field that already holds the text is left
// alone. Without the test, typing in the middle of a subject would throw the cursor to its end as
// soon as the draft is shown again.
void setTextKeepingCursor(QLineEdit *field, const QString &text)
{
    if (field->text() != text)
        field->setText(text);
}

} // namespace

ComposeView::ComposeView(MailModel &model, Preferences &preferences, std::optional<ComposeDraft> draft,
    std::function<void()> onClose, bool isInPane, QWidget *parent)
    : QWidget(parent)
    , m_presenter(new ComposePresenter(model, preferences, std::move(draft), std::move(onClose), isInPane, this))
{
    setMinimumSize(620, 480);
    // The presenter may ask for a window after the model has gone, so the model is held weakly and
    // the request is then dropped. The preferences are held by plain pointer and must outlive the
    // presenter.
    QPointer<MailModel> shared(&model);
    Preferences *settings = &preferences;
    m_presenter->setOpenWindow([shared, settings](const ComposeDraft &draft) {
        if (shared)
            ComposeWindow::open(*shared, *settings, draft);
    });
    m_pickFiles = [] { return ModalDialogs::openFiles(nullptr); };

    // The three actions come before everything else because the inline bar copies from them and
    // showDraft() uses them without a null check.
    m_send = makeAction(QStringLiteral("paperplane.fill"), QStringLiteral("Send"), QStringLiteral("Send this message"));
    m_attach = makeAction(QStringLiteral("paperclip"), QStringLiteral("Attach"), QStringLiteral("Attach a file"));
    m_save = makeAction(
        QStringLiteral("tray.and.arrow.down"), QStringLiteral("Save Draft"), QStringLiteral("Save to Drafts"));
    // The task that comes back is dropped on purpose: a QCoro task starts at once and runs on
    // without being awaited, so the slot returns while the send is still under way.
    connect(m_send, &QAction::triggered, this, [this] { m_presenter->attemptSend(); });
    connect(m_attach, &QAction::triggered, this, &ComposeView::attach);
    connect(m_save, &QAction::triggered, this, [this] { m_presenter->saveToDrafts(); });

    // The draft as it stands once its preferences and identity are applied is what the editor loads.
    m_presenter->appear();

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Without a close action there is no bar in the view, and the host can take the same actions
    // from toolbarActions().
    if (m_presenter->hasCloseAction()) {
        m_inlineBar = makeInlineBar();
        layout->addWidget(m_inlineBar);
        layout->addWidget(divider());
    }
    // Under the bar that holds Send, pushing the fields down: a banner laid over the view would put
    // its close button where Send is, so that a click meant for a banner that hides itself sends the
    // message; here neither moves the other.
    m_banner = makeBanner();
    layout->addWidget(m_banner);
    layout->addWidget(makeHeader());
    layout->addWidget(divider());
    // The bar and the editor below are given the same controller, which is what ties the bar's
    // buttons to this page.
    m_formatBar = new ComposeFormatBar(m_presenter->controller(), [this] { attach(); });
    layout->addWidget(m_formatBar);
    m_attachmentBar = new AttachmentBar(*m_presenter);
    layout->addWidget(m_attachmentBar);
    if (const std::optional<ComposeDraft> &current = m_presenter->draft()) {
        // Read afresh at each call, once for the new editor and again whenever the setting
        // changes. Any setting other than asIType turns the editor's checking off.
        const auto checksSpelling = [&preferences] { return preferences.spellChecking() == SpellChecking::asIType; };
        QWidget *shown = nullptr;
        // The options are given by position, so their order must match the struct's. The last one
        // lets the body take the focus when there is a recipient already: a draft with a filled To
        // line starts in the text, one with an empty To line leaves the focus to the header.
        m_editor = ComposeEditor::make(m_presenter->controller(), current->bodyHTML,
            ComposeEditor::Options { preferences.composeFont(), preferences.alwaysLoadRemoteContent(), checksSpelling(),
                !current->to.isEmpty() },
            this, &shown);
        // make() hands back a widget to show even when it returns no editor, so the layout takes
        // `shown` and the connections wait for m_editor.
        layout->addWidget(shown, 1);
        if (m_editor) {
            // An open draft follows the setting at once.
            preferences.observe(Preferences::Keys::spellChecking, m_editor,
                [editor = m_editor, checksSpelling] { editor->setChecksSpelling(checksSpelling()); });
            // Three one-way paths that must stay apart. Typing goes to the presenter and causes no
            // reload; a body the program changed, such as a swapped signature, is loaded into the
            // page; a body fetched from the page is merely noted by the editor. Sending typed text
            // back through setHtml() would reload the page under the user's cursor.
            connect(m_editor, &ComposeEditor::htmlChanged, m_presenter, &ComposePresenter::setBodyFromEditor);
            connect(m_presenter, &ComposePresenter::bodyReplaced, m_editor, &ComposeEditor::setHtml);
            connect(m_presenter, &ComposePresenter::bodySynced, m_editor, &ComposeEditor::notePublished);
        }
    } else {
        layout->addStretch(1);
    }
    // The guard puts the question of closing to the presenter. With content in the draft the
    // answer is false, and the save prompt then comes up through showingCloseConfirmation.
    m_guard = new WindowCloseGuard(
        this, m_presenter->windowHandle(), [presenter = m_presenter] { return presenter->shouldClose(); });

    // Connected after appear() has run, so nothing that call changed is heard here. The calls
    // below this block draw the draft and the errors for the first time, and showEvent() sets the
    // first focus.
    connect(m_presenter, &ComposePresenter::changed, this, [this](Property property) {
        switch (property) {
        case Property::draft:
            showDraft();
            break;
        case Property::identities:
            showIdentities();
            break;
        case Property::focus:
            showFocus();
            break;
        case Property::failure:
            showFailure();
            break;
        case Property::isAttaching:
            m_attach->setEnabled(m_presenter->canAttach());
            break;
        // Only the change to true raises the alert. The change back to false follows from an
        // answer, when the alert is already closing; the close prompt and the return failure work
        // the same way.
        case Property::showingAttachmentWarning:
            if (m_presenter->showingAttachmentWarning())
                askAboutAttachment();
            break;
        case Property::showingCloseConfirmation:
            if (m_presenter->showingCloseConfirmation())
                askBeforeClosing();
            break;
        case Property::returnFailure:
            if (m_presenter->returnFailure())
                showReturnFailure();
            break;
        }
    });
    connect(m_presenter, &ComposePresenter::attachRequested, this, &ComposeView::attach);
    showDraft();
    showFailure();
    // A draft handed back with an error says it as it opens.
    if (m_presenter->returnFailure())
        showReturnFailure();
}

ComposeView::~ComposeView() = default;

QAction *ComposeView::makeAction(const QString &symbol, const QString &title, const QString &help)
{
    auto *action = new QAction(SymbolIcons::icon(symbol), title, this);
    action->setToolTip(help);
    return action;
}

// These are the same action objects the inline bar is built on, so disabling one here disables its
// button there as well.
QList<QAction *> ComposeView::toolbarActions() const
{
    return { m_send, m_attach, m_save };
}

QWidget *ComposeView::makeInlineBar()
{
    auto *bar = new QWidget;
    bar->setAutoFillBackground(true);
    bar->setBackgroundRole(QPalette::Window);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(12, 7, 12, 7);
    row->setSpacing(8);
    auto button = [&](QAction *action) {
        auto *tool = new QToolButton;
        tool->setDefaultAction(action);
        tool->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        tool->setIconSize(QSize(14, 14));
        row->addWidget(tool);
        return tool;
    };
    // A pooled compose window has a close action too but is not in the pane, so it gets the bar
    // without Close and Open in Window.
    if (m_presenter->isInPane()) {
        QAction *close
            = makeAction(QStringLiteral("xmark"), QStringLiteral("Close"), QStringLiteral("Close without sending"));
        connect(close, &QAction::triggered, this, [this] { m_presenter->closeInline(); });
        button(close);
        QAction *window = makeAction(QStringLiteral("macwindow"), QStringLiteral("Open in Window"),
            QStringLiteral("Move this draft into its own window"));
        connect(window, &QAction::triggered, this, [this] { m_presenter->openInWindow(); });
        button(window);
    }
    row->addStretch(1);
    button(m_attach);
    button(m_save);
    // A QPushButton can be the default button but cannot take a QAction as a tool button does, so
    // it is tied to m_send by hand: a click triggers the action, and each change of the action
    // copies its enabled state and help tag to the button. A change of the action's icon or title
    // would not be carried over.
    auto *send = new QPushButton(m_send->icon(), m_send->text());
    send->setToolTip(m_send->toolTip());
    send->setDefault(true);
    send->setObjectName(QStringLiteral("sendButton"));
    connect(send, &QPushButton::clicked, m_send, &QAction::trigger);
    connect(m_send, &QAction::changed, send, [send, this] {
        send->setEnabled(m_send->isEnabled());
        send->setToolTip(m_send->toolTip());
    });
    row->addWidget(send);
    return bar;
}

QWidget *ComposeView::makeHeader()
{
    auto *header = new QWidget;
    header->setAutoFillBackground(true);
    header->setBackgroundRole(QPalette::Base);
    auto *rows = new QVBoxLayout(header);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    MailModel &model = m_presenter->model();
    Preferences &preferences = m_presenter->preferences();

    // Makes one recipient field and ties it to its place in the draft through `write`. The
    // connections copy `write` and `field`, since they are used long after this function has
    // returned; capturing them by reference would leave them dangling.
    auto addressField = [&](Field field, std::function<void(ComposeDraft &, const QString &)> write) {
        auto *edit = new AddressField(model, preferences);
        connect(edit, &AddressField::recipientsEdited, this, [this, write](const QString &text) {
            m_presenter->edit([&](ComposeDraft &draft) { write(draft, text); });
        });
        // Leaving a field clears the remembered focus only if it still names this field. When the
        // presenter moves the focus from To to Cc, it already says Cc by the time To reports that
        // it is finished, and clearing it then would lose the new target.
        connect(edit, &AddressField::editingFinished, this, [this, field] {
            if (m_presenter->focus() == field)
                m_presenter->setFocus(std::nullopt);
        });
        return edit;
    };
    m_to = addressField(Field::to, [](ComposeDraft &draft, const QString &text) { draft.to = text; });
    m_cc = addressField(Field::cc, [](ComposeDraft &draft, const QString &text) { draft.cc = text; });
    m_bcc = addressField(Field::bcc, [](ComposeDraft &draft, const QString &text) { draft.bcc = text; });

    // A link-style button: drawn in the palette's link colour, whatever the palette.
    m_ccButton = new QLabel(ccLink);
    m_ccButton->setToolTip(QStringLiteral("Add Cc and Bcc fields"));
    m_ccButton->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    QFont small = m_ccButton->font();
    small.setWeight(QFont::Medium);
    // One point smaller than the normal font, but at least 6: 13 becomes 12. A font sized in
    // pixels reports -1 here, which would give -2, and the lower bound turns that into 6 as well.
    small.setPointSizeF(std::max(6.0, small.pointSizeF() - 1));
    m_ccButton->setFont(small);
    connect(m_ccButton, &QLabel::linkActivated, this, [this] { m_presenter->showCcAndBcc(); });

    rows->addWidget(headerRow(QStringLiteral("To"), m_to, m_ccButton));
    rows->addWidget(divider());
    QWidget *ccRow = headerRow(QStringLiteral("Cc"), m_cc);
    QWidget *ccLine = divider();
    QWidget *bccRow = headerRow(QStringLiteral("Bcc"), m_bcc);
    QWidget *bccLine = divider();
    // The dividers are in the list with their rows, so that hiding Cc and Bcc leaves no stray
    // lines behind.
    m_ccRows = { ccRow, ccLine, bccRow, bccLine };
    for (QWidget *widget : std::as_const(m_ccRows))
        rows->addWidget(widget);

    m_subject = new QLineEdit;
    m_subject->setFrame(false);
    QFont subjectFont = m_subject->font();
    subjectFont.setWeight(QFont::Medium);
    m_subject->setFont(subjectFont);
    // textEdited fires for the user's typing and not for setText(), so showDraft() can fill the
    // field without that counting as an edit of the draft.
    connect(m_subject, &QLineEdit::textEdited, this,
        [this](const QString &text) { m_presenter->edit([&](ComposeDraft &draft) { draft.subject = text; }); });
    rows->addWidget(headerRow(QStringLiteral("Subject"), m_subject));
    rows->addWidget(divider());

    auto *from = new QWidget;
    auto *fromLayout = new QHBoxLayout(from);
    fromLayout->setContentsMargins(0, 0, 0, 0);
    m_identityMenu = new QComboBox;
    m_identityMenu->setMaximumWidth(400);
    m_identityMenu->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // activated fires when the user picks an entry, not when showIdentities() clears, fills or
    // selects in code. With currentIndexChanged each refill would choose an identity and swap the
    // signature.
    connect(m_identityMenu, &QComboBox::activated, this, [this](int index) {
        // Each entry carries the account's id and the identity's id, in that order, as stored by
        // showIdentities(). An entry without both is ignored.
        const QStringList key = m_identityMenu->itemData(index).toStringList();
        if (key.size() == 2)
            m_presenter->chooseIdentity(QUuid(key.at(0)), key.at(1));
    });
    m_identityLabel = PlainText::label(QString());
    m_identityLabel->setForegroundRole(QPalette::PlaceholderText);
    fromLayout->addWidget(m_identityMenu);
    fromLayout->addWidget(m_identityLabel);
    fromLayout->addStretch(1);
    rows->addWidget(headerRow(QStringLiteral("From"), from));
    showIdentities();
    return header;
}

QWidget *ComposeView::makeBanner()
{
    auto *banner = new QFrame(this);
    banner->setObjectName(QStringLiteral("failureBanner"));
    banner->setAutoFillBackground(true);
    banner->setBackgroundRole(QPalette::AlternateBase);
    banner->setFrameShape(QFrame::StyledPanel);
    auto *row = new QHBoxLayout(banner);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(8);
    auto *icon = new QLabel;
    icon->setPixmap(SymbolIcons::icon(QStringLiteral("exclamationmark.triangle.fill")).pixmap(16, 16));
    row->addWidget(icon);
    m_bannerText = PlainText::label(QString());
    m_bannerText->setWordWrap(true);
    m_bannerText->setObjectName(QStringLiteral("bannerText"));
    row->addWidget(m_bannerText, 1);
    auto *dismiss = new QToolButton;
    dismiss->setAutoRaise(true);
    dismiss->setIcon(SymbolIcons::icon(QStringLiteral("xmark")));
    dismiss->setToolTip(QStringLiteral("Dismiss"));
    connect(dismiss, &QToolButton::clicked, this, [this] { m_presenter->dismissFailure(); });
    row->addWidget(dismiss);
    // Hidden by its own call, as a child would otherwise appear together with the view before
    // there is any failure to tell of.
    banner->hide();
    return banner;
}

// Shared by the Attach action, the format bar's button and the presenter's attachRequested signal,
// which the missing-attachment alert leads to. A cancelled chooser gives no files and changes
// nothing.
void ComposeView::attach()
{
    if (!m_pickFiles)
        return;
    // The chooser's loop may close this view (the draft was sent or discarded elsewhere).
    const QPointer<ComposeView> self(this);
    const QList<QUrl> urls = m_pickFiles();
    if (self && !urls.isEmpty())
        m_presenter->attach(urls);
}

void ComposeView::showDraft()
{
    const std::optional<ComposeDraft> &draft = m_presenter->draft();
    // Everything up to the title is refreshed even without a draft, so that the actions and the
    // title fit an empty view. The fields below need a draft and keep what they had.
    m_send->setEnabled(m_presenter->canSend());
    m_send->setToolTip(m_presenter->sendHelp());
    m_attach->setEnabled(m_presenter->canAttach());
    if (m_formatBar)
        m_formatBar->setVisible(m_presenter->showsFormatBar());
    emit titleChanged(m_presenter->title());
    if (!draft)
        return;
    if (m_to) {
        setTextKeepingCursor(m_to, draft->to);
        setTextKeepingCursor(m_cc, draft->cc);
        setTextKeepingCursor(m_bcc, draft->bcc);
        setTextKeepingCursor(m_subject, draft->subject);
        // The Cc and Bcc rows and the link that opens them are shown in turn: one of the two is
        // visible, according to the draft's showsCc.
        for (QWidget *widget : std::as_const(m_ccRows))
            widget->setVisible(draft->showsCc);
        m_ccButton->setVisible(!draft->showsCc);
        // Which identities are offered and which is selected depend on the draft, so the From row
        // is redone with every change of it.
        showIdentities();
    }
    if (m_attachmentBar)
        m_attachmentBar->update();
}

void ComposeView::showIdentities()
{
    if (!m_identityMenu)
        return;
    const QList<ComposePresenter::IdentityChoice> offered = m_presenter->offeredIdentities();
    // The same limit as the presenter's showsIdentityMenu(), tested on the list already at hand.
    // Two accounts with one identity each give a menu; a single identity, or none, gives plain
    // text.
    const bool menu = offered.size() >= 2;
    m_identityMenu->setVisible(menu);
    m_identityLabel->setVisible(!menu);
    if (!menu) {
        m_identityLabel->setText(m_presenter->identityText());
        return;
    }
    m_identityMenu->clear();
    // The entries go in the order offered, because selectedIdentity() answers with a position in
    // that list and it is used as the menu's index.
    for (const ComposePresenter::IdentityChoice &choice : offered)
        m_identityMenu->addItem(
            m_presenter->label(choice), QStringList { choice.account->id().toString(), choice.identity.id });
    const std::optional<qsizetype> selected = m_presenter->selectedIdentity();
    // If the draft's identity matches none of those offered, -1 leaves the menu with no selection
    // instead of showing the first entry as though it were the sender.
    m_identityMenu->setCurrentIndex(selected ? int(*selected) : -1);
}

void ComposeView::showFocus()
{
    // No target means that the presenter asks for nothing, and the keyboard focus stays where it
    // is.
    const std::optional<Field> focus = m_presenter->focus();
    if (!focus)
        return;
    QWidget *target = nullptr;
    switch (*focus) {
    case Field::to:
        target = m_to;
        break;
    case Field::cc:
        target = m_cc;
        break;
    case Field::bcc:
        target = m_bcc;
        break;
    case Field::subject:
        target = m_subject;
        break;
    }
    if (target && !target->hasFocus())
        target->setFocus();
}

void ComposeView::showFailure()
{
    const std::optional<QString> &failure = m_presenter->failure();
    m_banner->setVisible(failure.has_value());
    if (!failure)
        return;
    m_bannerText->setText(*failure);
}

void ComposeView::changeEvent(QEvent *event)
{
    // Change events can arrive while the constructor is still at work, before the header exists,
    // which is why the button is tested below.
    QWidget::changeEvent(event);
    // The label lays its link out once; a new palette needs a new layout to take its link colour.
    if ((event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange) && m_ccButton) {
        // QLabel ignores a text equal to the one it has, so it must be emptied first for the
        // second call to lay the link out again.
        m_ccButton->clear();
        m_ccButton->setText(ccLink);
    }
}

void ComposeView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The rest is for the first showing. A window that is hidden and comes back, as after a save
    // that failed, must not have its focus moved.
    if (m_appeared)
        return;
    m_appeared = true;
    // appear() chose the focus before this view was listening, and this is where that choice takes
    // effect.
    showFocus();
    // An empty view has nothing to show: its host lets it go.
    if (!m_presenter->draft()) {
        if (m_presenter->hasCloseAction())
            m_presenter->closeInline();
        else
            window()->close();
    }
}

namespace {

// A window-modal alert with its title as the main text, the message under it, and the buttons in
// order; `answered` hears the index of the button chosen (-1 for Cancel or the window's close).
void ask(QWidget *parent, const QString &name, const QString &title, const QString &message,
    const QList<std::pair<QString, QMessageBox::ButtonRole>> &buttons, std::function<void(int)> answered)
{
    // The alert lives on the heap and deletes itself when closed, because open() below returns at
    // once. The caller goes on while the question stands, and the answer arrives through finished.
    auto *alert = new QMessageBox(QMessageBox::Question, title, title, QMessageBox::NoButton, parent);
    alert->setObjectName(name);
    alert->setInformativeText(message);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::WindowModal);
    QList<QAbstractButton *> added;
    for (const auto &[text, role] : buttons)
        added << alert->addButton(text, role);
    alert->addButton(QMessageBox::Cancel);
    // The Cancel button is left out of `added`, so looking it up gives -1, while the second button
    // of the list gives 1. With the parent as the connection's context, nothing is called once the
    // view is gone.
    QObject::connect(alert, &QMessageBox::finished, parent,
        [alert, added, answered = std::move(answered)] { answered(int(added.indexOf(alert->clickedButton()))); });
    alert->open();
}

} // namespace

void ComposeView::askAboutAttachment()
{
    ask(this, QStringLiteral("attachmentWarning"), QStringLiteral("Did you forget an attachment?"),
        QStringLiteral("This message mentions an attachment, but nothing is attached."),
        { { QStringLiteral("Attach File…"), QMessageBox::ActionRole },
            { QStringLiteral("Send Anyway"), QMessageBox::AcceptRole } },
        [this](int chosen) {
            // The numbers are positions in the button list above, so a button moved or inserted
            // there must be matched here. Cancel is passed on too, so that the presenter hears of
            // every way out of the question.
            if (chosen == 0)
                m_presenter->attachInstead();
            else if (chosen == 1)
                m_presenter->sendAnyway();
            else
                m_presenter->cancelAttachmentWarning();
        });
}

void ComposeView::askBeforeClosing()
{
    ask(this, QStringLiteral("closeConfirmation"), QStringLiteral("Save this message as a draft?"),
        m_presenter->closePromptMessage(),
        { { QStringLiteral("Save"), QMessageBox::AcceptRole },
            { QStringLiteral("Discard"), QMessageBox::DestructiveRole } },
        [this](int chosen) {
            // As with the attachment question, these follow the order of the buttons. Anything but
            // Save or Discard, closing the alert included, counts as Cancel and keeps the draft
            // open.
            if (chosen == 0)
                m_presenter->saveAndClose();
            else if (chosen == 1)
                m_presenter->discardAndClose();
            else
                m_presenter->cancelClose();
        });
}

void ComposeView::showReturnFailure()
{
    // Over the window that has just come back or opened: once it is on screen, so that the window
    // manager puts the alert over it rather than on its own.
    QPointer<ComposeView> self(this);
    FirstFrame::after(window(), [self] {
        // Read when the window is on screen and not when the wait began: the view may have been
        // closed or the failure dismissed by then, and no alert is due. The sentence is copied, so
        // it does not depend on the presenter's own value.
        const std::optional<QString> failure = self ? self->m_presenter->returnFailure() : std::nullopt;
        if (!failure)
            return;
        QMessageBox *alert = PlainText::messageBox(QMessageBox::Warning, QStringLiteral("Mail Error"), *failure, self);
        alert->setObjectName(QStringLiteral("returnFailure"));
        alert->setWindowModality(Qt::WindowModal);
        alert->addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
        ComposePresenter *presenter = self->m_presenter;
        // However the alert is closed, the failure is dismissed. The change this causes comes back
        // with no failure set, so it raises no second alert.
        connect(alert, &QMessageBox::finished, presenter, [presenter] { presenter->dismissReturnFailure(); });
        alert->open();
    });
}

} // namespace ostrel
