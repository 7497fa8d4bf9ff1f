/*
 * The formatting row of the compose window. A control calls RichTextController and keeps no
 * formatting state of its own; the controller's changed signal leads to showState(), which reads
 * everything back and sets the controls. The controls sit in groups, and fitGroups() hides whole
 * groups from the right when the bar is narrow, while overflowMenu() offers the hidden ones as
 * menu entries that drive the very same widgets. Tool tips double as lookup keys for button(), so
 * a tool tip's text must match wherever it is used.
 */
#include "ui/compose/ComposeFormatBar.h"

#include "app/ModalDialogs.h"
#include "app/SymbolIcons.h"
#include "compose/ComposeDraft.h"
#include "preferences/DesktopFonts.h"
#include "ui/compose/RichTextController.h"

#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtGui/QFontDatabase>
#include <QtGui/QPainter>
#include <QtWidgets/QColorDialog>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialog>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QFrame>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

namespace ostrel {

namespace {

// The order here is the order in the font list; families that are not installed are left out.
const QStringList preferredFamilies { QStringLiteral("Helvetica"), QStringLiteral("Arial"), QStringLiteral("Georgia"),
    QStringLiteral("Times New Roman"), QStringLiteral("Courier New"), QStringLiteral("Verdana"),
    QStringLiteral("Menlo"), QStringLiteral("SF Pro Text") };

// The desktop offers no emoji palette to every program: the bar has a small one of its own.
const QStringList emoji { QStringLiteral("😀"), QStringLiteral("😂"), QStringLiteral("🙂"), QStringLiteral("😉"),
    QStringLiteral("😊"), QStringLiteral("😍"), QStringLiteral("🤔"), QStringLiteral("😎"), QStringLiteral("😢"),
    QStringLiteral("😮"), QStringLiteral("😴"), QStringLiteral("🙄"), QStringLiteral("👍"), QStringLiteral("👎"),
    QStringLiteral("👏"), QStringLiteral("🙏"), QStringLiteral("👋"), QStringLiteral("💪"), QStringLiteral("❤️"),
    QStringLiteral("🎉"), QStringLiteral("🔥"), QStringLiteral("⭐"), QStringLiteral("✅"), QStringLiteral("❌"),
    QStringLiteral("⚠️"), QStringLiteral("📎"), QStringLiteral("📅"), QStringLiteral("☕"), QStringLiteral("🌞"),
    QStringLiteral("🌧️"), QStringLiteral("→"), QStringLiteral("…") };

// QChar::isSpace() also accepts line breaks, so those two are taken out again.
bool isSpaceOrTab(QChar c)
{
    return c == QLatin1Char('\t') || (c.isSpace() && c != QLatin1Char('\n') && c != QLatin1Char('\r'));
}

// Trims spaces and tabs at both ends but stops at a line break. Text of spaces alone comes back
// empty, because the second loop never passes start.
QString trimmedForLink(const QString &text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isSpaceOrTab(text[start]))
        ++start;
    while (end > start && isSpaceOrTab(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

// The bar's icons: the theme's one-colour symbols (format-text-bold and the like) drawn in the text
// colour (the accent when on), so that they read alike on light and dark palettes. A full-colour icon
// drawn that way would be a shapeless silhouette.
QIcon tinted(const QString &symbol, const QPalette &palette)
{
    // The colour is fixed when the pixmap is drawn, so an icon does not follow a palette change by
    // itself; changeEvent() makes the icons anew.
    auto paint = [&](const QColor &color) { return SymbolIcons::tinted(symbol, QSize(16, 16), color); };
    QIcon result;
    result.addPixmap(paint(palette.color(QPalette::ButtonText)), QIcon::Normal, QIcon::Off);
    result.addPixmap(paint(palette.color(QPalette::Highlight)), QIcon::Normal, QIcon::On);
    result.addPixmap(paint(palette.color(QPalette::Disabled, QPalette::ButtonText)), QIcon::Disabled, QIcon::Off);
    return result;
}

// The bar's spacing is a little tighter than a toolbar's, so that the whole row fits a compose window
// of the usual width.
constexpr int itemSpacing = 5;
// Side of the square buttons. The wider colour buttons share it as their height, and the bar's
// minimum width is derived from it.
constexpr int buttonSize = 22;

// Made without a parent; the layout it is added to gives it one.
QFrame *separator()
{
    auto *line = new QFrame;
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Plain);
    line->setForegroundRole(QPalette::Mid);
    line->setFixedSize(1, 16);
    return line;
}

} // namespace

// Installed preferred families come first in their own order, then the others sorted, each once.
// Installed Zeta, Arial, Alpha, Arial gives Arial, Alpha, Zeta.
QStringList ComposeFormatBar::fontFamilies(const QStringList &installed)
{
    const QSet<QString> present(installed.begin(), installed.end());
    QStringList families;
    for (const QString &family : preferredFamilies)
        if (present.contains(family))
            families << family;
    const QSet<QString> taken(families.begin(), families.end());
    QStringList rest;
    for (const QString &family : installed)
        if (!taken.contains(family) && !rest.contains(family))
            rest << family;
    // The comparison is by character code, so upper case sorts before lower case.
    std::sort(rest.begin(), rest.end(), [](const QString &a, const QString &b) { return a.compare(b) < 0; });
    return families + rest;
}

const QStringList &ComposeFormatBar::fontFamilies()
{
    // Read at the first call and kept for the run, so fonts installed later do not appear. That
    // call needs a running QGuiApplication, which the font database depends on.
    static const QStringList families = fontFamilies(QFontDatabase::families());
    return families;
}

const QList<int> &ComposeFormatBar::sizeChoices()
{
    static const QList<int> sizes { 9, 10, 11, 12, 13, 14, 16, 18, 20, 24, 28, 32, 36, 48, 64, 72 };
    return sizes;
}

// The strict comparison lets the smaller size win a tie: 15 gives 14 and 22 gives 20. Sizes
// outside the range go to its ends, so 5 gives 9 and 100 gives 72.
int ComposeFormatBar::nearestSize(double size)
{
    int best = sizeChoices().first();
    for (int choice : sizeChoices())
        if (std::abs(choice - size) < std::abs(best - size))
            best = choice;
    return best;
}

// Tells whether there is any text at all, not whether it makes a valid address; linkURL() decides
// that.
bool ComposeFormatBar::canAddLink(const QString &text)
{
    return !ComposeDraft::trimmedSpacesAndTabs(text).isEmpty();
}

std::optional<QUrl> ComposeFormatBar::linkURL(const QString &text)
{
    QString address = trimmedForLink(text);
    if (!address.isEmpty() && !address.contains(QLatin1String("://")))
        address.prepend(QStringLiteral("https://"));
    const QUrl url(address, QUrl::StrictMode);
    if (address.isEmpty() || !url.isValid())
        return std::nullopt;
    return url;
}

const QList<ComposeFormatBar::Highlight> &ComposeFormatBar::highlights()
{
    static const QList<Highlight> colours { { QStringLiteral("Yellow"), QColor(0xFF, 0xE0, 0x66) },
        { QStringLiteral("Green"), QColor(0xB5, 0xEA, 0xA0) }, { QStringLiteral("Blue"), QColor(0xA8, 0xD1, 0xFF) },
        { QStringLiteral("Pink"), QColor(0xFF, 0xC2, 0xDC) } };
    return colours;
}

// The groups are added from the most to the least important, because the rightmost are the first
// to move to the overflow menu. An empty onAttach leaves out the attach button.
ComposeFormatBar::ComposeFormatBar(RichTextController &controller, std::function<void()> onAttach, QWidget *parent)
    : QWidget(parent)
    , m_controller(controller)
    , m_onAttach(std::move(onAttach))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(8, 6, 8, 6);
    row->setSpacing(itemSpacing);
    // The groups that show are decided by fitGroups, not by the layout's minimum.
    row->setSizeConstraint(QLayout::SetNoConstraint);

    QHBoxLayout *font = addGroup(row, 4);
    m_family = new QComboBox;
    m_family->setFixedWidth(118);
    m_family->setToolTip(QStringLiteral("Font"));
    m_family->addItems(fontFamilies());
    font->addWidget(m_family);
    m_size = new QComboBox;
    m_size->setFixedWidth(54);
    m_size->setToolTip(QStringLiteral("Size"));
    // The number is stored as item data besides its text, so showState() can find it and the
    // handler below can pass it on without parsing.
    for (int size : sizeChoices())
        m_size->addItem(QString::number(size), size);
    font->addWidget(m_size);
    // The activated signal comes from a user's choice and not from setCurrentIndex(), so
    // showState() can set the boxes without sending a change back to the controller.
    connect(m_family, &QComboBox::activated, this,
        [this](int index) { m_controller.setFontFamily(m_family->itemText(index)); });
    connect(m_size, &QComboBox::activated, this,
        [this](int index) { m_controller.setFontSize(m_size->itemData(index).toInt()); });

    QHBoxLayout *style = addGroup(row, 1);
    // The last argument makes a button checkable. Such buttons are listed by tool tip in
    // showState(), and one missing there would keep the state its last click gave it.
    addButton(
        style, QStringLiteral("bold"), QStringLiteral("Bold"), [this] { m_controller.toggleBold(); }, true);
    addButton(
        style, QStringLiteral("italic"), QStringLiteral("Italic"), [this] { m_controller.toggleItalic(); }, true);
    addButton(
        style, QStringLiteral("underline"), QStringLiteral("Underline"), [this] { m_controller.toggleUnderline(); },
        true);
    addButton(
        style, QStringLiteral("strikethrough"), QStringLiteral("Strikethrough"),
        [this] { m_controller.toggleStrikethrough(); }, true);

    QHBoxLayout *colour = addGroup(row, 2);
    // Kept out of m_buttons because it has no symbol to tint: showState() draws its icon from the
    // current text colour.
    m_colour = new QToolButton;
    m_colour->setAutoRaise(true);
    m_colour->setFixedSize(30, buttonSize);
    m_colour->setToolTip(QStringLiteral("Text colour"));
    connect(m_colour, &QToolButton::clicked, this, [this] {
        // A sheet over the window, without a loop of its own: the draft's window may close while it is
        // open (sent or discarded from elsewhere), and the chooser goes with it.
        auto *chooser = new QColorDialog(m_controller.textColor(), this);
        chooser->setWindowTitle(QStringLiteral("Text colour"));
        chooser->setAttribute(Qt::WA_DeleteOnClose);
        chooser->setWindowModality(Qt::WindowModal);
        // The signal comes only when the dialog is accepted, so cancelling leaves the text colour
        // as it was.
        connect(chooser, &QColorDialog::colorSelected, this, [this](const QColor &picked) {
            if (picked.isValid())
                m_controller.setTextColor(picked);
        });
        chooser->open();
    });
    colour->addWidget(m_colour);
    auto *highlight = new QToolButton;
    highlight->setAutoRaise(true);
    highlight->setFixedSize(30, buttonSize);
    // changeEvent() reads this property to redraw the icon; a button added to m_buttons without it
    // would lose its symbol at the next palette change.
    highlight->setProperty("symbol", QStringLiteral("highlighter"));
    highlight->setIcon(tinted(QStringLiteral("highlighter"), palette()));
    highlight->setToolTip(QStringLiteral("Highlight"));
    highlight->setPopupMode(QToolButton::InstantPopup);
    auto *menu = new QMenu(highlight);
    menu->setTitle(QStringLiteral("Highlight"));
    // Each action captures its own copy of the choice.
    for (const Highlight &choice : highlights()) {
        QPixmap swatch(12, 12);
        swatch.fill(choice.color);
        menu->addAction(QIcon(swatch), choice.name, this, [this, choice] { m_controller.setHighlight(choice.color); });
    }
    menu->addSeparator();
    // No colour at all stands for removing the highlight.
    menu->addAction(QStringLiteral("None"), this, [this] { m_controller.setHighlight(std::nullopt); });
    highlight->setMenu(menu);
    colour->addWidget(highlight);
    m_buttons << highlight;
    addButton(colour, QStringLiteral("eraser"), QStringLiteral("Clear formatting"),
        [this] { m_controller.clearFormatting(); });

    using Alignment = RichTextController::TextAlignmentChoice;
    QHBoxLayout *alignment = addGroup(row, 1);
    addButton(
        alignment, QStringLiteral("text.alignleft"), QStringLiteral("Align left"),
        [this] { m_controller.setAlignment(Alignment::left); }, true);
    addButton(
        alignment, QStringLiteral("text.aligncenter"), QStringLiteral("Centre"),
        [this] { m_controller.setAlignment(Alignment::center); }, true);
    addButton(
        alignment, QStringLiteral("text.alignright"), QStringLiteral("Align right"),
        [this] { m_controller.setAlignment(Alignment::right); }, true);
    addButton(
        alignment, QStringLiteral("text.justify"), QStringLiteral("Justify"),
        [this] { m_controller.setAlignment(Alignment::justify); }, true);

    QHBoxLayout *lists = addGroup(row, 1);
    // The list and indent buttons are plain commands and never show as checked. The argument picks
    // the kind of list: false for bullets, true for numbers.
    addButton(lists, QStringLiteral("list.bullet"), QStringLiteral("Bulleted list"),
        [this] { m_controller.toggleList(false); });
    addButton(lists, QStringLiteral("list.number"), QStringLiteral("Numbered list"),
        [this] { m_controller.toggleList(true); });
    addButton(lists, QStringLiteral("decrease.indent"), QStringLiteral("Decrease indent"),
        [this] { m_controller.adjustIndent(-1); });
    addButton(lists, QStringLiteral("increase.indent"), QStringLiteral("Increase indent"),
        [this] { m_controller.adjustIndent(1); });

    QHBoxLayout *insert = addGroup(row, 1);
    // The click only asks the controller; the popup opens from emojiPickerRequested, connected
    // further down.
    addButton(insert, QStringLiteral("face.smiling"), QStringLiteral("Emoji & symbols"),
        [this] { m_controller.showEmojiPicker(); });
    addButton(insert, QStringLiteral("link"), QStringLiteral("Add link"), [this] { promptForLink(); });
    if (m_onAttach)
        addButton(insert, QStringLiteral("paperclip"), QStringLiteral("Attach file"), [this] { m_onAttach(); });
    // The stretch takes the spare width, which keeps the groups to the left and the overflow
    // button at the right edge.
    row->addStretch(1);

    m_overflow = new QToolButton;
    m_overflow->setAutoRaise(true);
    m_overflow->setFixedSize(buttonSize, buttonSize);
    m_overflow->setIconSize(QSize(16, 16));
    m_overflow->setProperty("symbol", QStringLiteral("ellipsis"));
    m_overflow->setIcon(tinted(QStringLiteral("ellipsis"), palette()));
    m_overflow->setToolTip(QStringLiteral("More formatting"));
    // The menu pops up from a click rather than as the button's own menu, which would squeeze a
    // drop-down arrow into the square.
    m_overflowMenu = new QMenu(m_overflow);
    connect(m_overflow, &QToolButton::clicked, this,
        [this] { overflowMenu()->popup(m_overflow->mapToGlobal(QPoint(0, m_overflow->height()))); });
    // Hidden until fitGroups() finds that the groups do not fit.
    m_overflow->hide();
    row->addWidget(m_overflow);

    // Taken while no group is hidden yet, so the height stays the same whatever fitGroups() hides
    // later.
    setFixedHeight(row->sizeHint().height());
    // However narrow the host, the menu button and a little room around it stay.
    setMinimumWidth(buttonSize + 16);
    connect(&m_controller, &RichTextController::changed, this, [this] { showState(); });
    connect(&m_controller, &RichTextController::emojiPickerRequested, this, &ComposeFormatBar::showEmojiChoice);
    // Sets the controls from the controller's present values, without waiting for its first
    // change.
    showState();
}

// Gives the group a box of its own, so that it can be hidden in one step, and returns the layout
// for its controls. Every group but the first has a separator before it, which is shown and hidden
// with the box.
QHBoxLayout *ComposeFormatBar::addGroup(QHBoxLayout *row, int spacing)
{
    Group added;
    if (!m_groups.isEmpty()) {
        added.separator = separator();
        row->addWidget(added.separator);
    }
    added.box = new QWidget;
    auto *layout = new QHBoxLayout(added.box);
    layout->setSpacing(spacing);
    layout->setContentsMargins(0, 0, 0, 0);
    row->addWidget(added.box);
    m_groups << added;
    return layout;
}

void ComposeFormatBar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The controls have fixed widths, so the bar's own width is all that can change which groups
    // fit.
    fitGroups();
}

void ComposeFormatBar::fitGroups()
{
    const QMargins margins = layout()->contentsMargins();
    const int available = width() - margins.left() - margins.right();
    // Uses size hints because a hidden box has one too, whereas its actual width may be out of
    // date. A separator adds its own width and the row spacing on both sides: 1 + 2 * 5 = 11.
    auto widthOf = [](const Group &group) {
        return group.box->sizeHint().width() + (group.separator ? group.separator->width() + 2 * itemSpacing : 0);
    };
    int all = 0;
    for (const Group &group : std::as_const(m_groups))
        all += widthOf(group);
    // Whole groups from the left while they fit; with any left over, room for the menu button too.
    const int room = all <= available ? available : available - m_overflow->width() - itemSpacing;
    // Once a group does not fit, the later ones stay hidden even if narrower, so the visible
    // groups are an unbroken run from the left. With 300 available and widths of 180, 100 and 60,
    // the total is 340 and the room 300 - 22 - 5 = 273: the first shows, the second would reach
    // 280, and the third stays hidden with it.
    int used = 0;
    bool fits = true;
    for (const Group &group : std::as_const(m_groups)) {
        used += widthOf(group);
        fits = fits && used <= room;
        group.box->setVisible(fits);
        if (group.separator)
            group.separator->setVisible(fits);
    }
    m_overflow->setVisible(all > available);
}

// Builds the menu anew at every opening, so it lists the groups hidden at that moment and the
// current check marks. The returned menu belongs to the overflow button.
QMenu *ComposeFormatBar::overflowMenu()
{
    // The pickers' submenus of the last build are the overflow menu's own; the highlight menu is not.
    qDeleteAll(m_overflowMenu->findChildren<QMenu *>(Qt::FindDirectChildrenOnly));
    // Deletes the actions the menu itself owns. The highlight menu's entry belongs to that menu,
    // so it is only taken out and can be added again.
    m_overflowMenu->clear();
    bool first = true;
    for (const Group &group : std::as_const(m_groups)) {
        // Asks whether the group is hidden within the bar, which gives the right answer even while
        // the bar itself is not on screen.
        if (group.box->isVisibleTo(this))
            continue;
        if (!first)
            m_overflowMenu->addSeparator();
        first = false;
        // Direct children only: a combo box has widgets of its own inside, and those are not
        // controls of the group.
        for (QWidget *control : group.box->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
            // A combo box turns into a submenu named after its tool tip, with its current item
            // checked.
            if (auto *picker = qobject_cast<QComboBox *>(control)) {
                QMenu *choices = m_overflowMenu->addMenu(picker->toolTip());
                for (int i = 0; i < picker->count(); ++i) {
                    QAction *choice = choices->addAction(picker->itemText(i));
                    choice->setCheckable(true);
                    choice->setChecked(i == picker->currentIndex());
                    // setCurrentIndex() does not emit activated, so the signal is sent by hand to
                    // reach the controller through the constructor's connection.
                    connect(choice, &QAction::triggered, picker, [picker, i] {
                        picker->setCurrentIndex(i);
                        emit picker->activated(i);
                    });
                }
            } else if (auto *tool = qobject_cast<QToolButton *>(control)) {
                // The button's own menu is shared rather than copied, so its entries work the same
                // from either place.
                if (tool->menu()) {
                    m_overflowMenu->addMenu(tool->menu())->setIcon(tool->icon());
                    continue;
                }
                QAction *action = m_overflowMenu->addAction(tool->icon(), tool->toolTip());
                action->setCheckable(tool->isCheckable());
                action->setChecked(tool->isChecked());
                // Clicking the hidden button takes the same path as a click on the bar, including
                // the showState() that follows.
                connect(action, &QAction::triggered, tool, [tool] { tool->click(); });
            }
        }
    }
    return m_overflowMenu;
}

// Creates a button, wires it and records it in m_buttons, where button() finds it by its tool tip
// and changeEvent() finds it for redrawing. The symbol is kept as a property for that redrawing.
QToolButton *ComposeFormatBar::addButton(
    QLayout *layout, const QString &symbol, const QString &help, std::function<void()> action, bool toggle)
{
    auto *button = new QToolButton;
    button->setAutoRaise(true);
    button->setProperty("symbol", symbol);
    button->setIcon(tinted(symbol, palette()));
    button->setIconSize(QSize(16, 16));
    button->setFixedSize(buttonSize, buttonSize);
    button->setToolTip(help);
    button->setCheckable(toggle);
    connect(button, &QToolButton::clicked, this, [this, action = std::move(action)] {
        // A prompt's loop (a link, a file to attach) may take the bar away meanwhile.
        const QPointer<ComposeFormatBar> self(this);
        action();
        // A toggle shows what the page reports, not the click.
        if (self)
            showState();
    });
    layout->addWidget(button);
    m_buttons << button;
    return button;
}

void ComposeFormatBar::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Nothing to redraw while the bar is still being built.
    if ((event->type() != QEvent::PaletteChange && event->type() != QEvent::ApplicationPaletteChange) || !m_overflow)
        return;
    // The drawn colours belong to the old palette, so each icon is made again from its stored
    // symbol.
    for (QToolButton *each : std::as_const(m_buttons))
        each->setIcon(tinted(each->property("symbol").toString(), palette()));
    m_overflow->setIcon(tinted(QStringLiteral("ellipsis"), palette()));
    // Redraws the text colour swatch, whose outline also comes from the palette, since that button
    // is not in the list above.
    showState();
}

// Compares the whole tool tip. The text colour button is checked separately because it is not in
// m_buttons; an unknown text gives null, which callers must allow for.
QToolButton *ComposeFormatBar::button(const QString &help) const
{
    for (QToolButton *candidate : m_buttons)
        if (candidate->toolTip() == help)
            return candidate;
    return help == m_colour->toolTip() ? m_colour : nullptr;
}

// Copies the controller's state into the controls and changes nothing in the controller:
// setChecked() does not emit clicked, and setCurrentIndex() does not emit activated. That keeps a
// changed signal from setting off another edit.
void ComposeFormatBar::showState()
{
    using Alignment = RichTextController::TextAlignmentChoice;
    const std::pair<QString, bool> states[] = {
        { QStringLiteral("Bold"), m_controller.isBold() },
        { QStringLiteral("Italic"), m_controller.isItalic() },
        { QStringLiteral("Underline"), m_controller.isUnderlined() },
        { QStringLiteral("Strikethrough"), m_controller.isStruckThrough() },
        { QStringLiteral("Align left"), m_controller.alignment() == Alignment::left },
        { QStringLiteral("Centre"), m_controller.alignment() == Alignment::center },
        { QStringLiteral("Align right"), m_controller.alignment() == Alignment::right },
        { QStringLiteral("Justify"), m_controller.alignment() == Alignment::justify },
    };
    for (const auto &[help, on] : states)
        if (QToolButton *toggle = button(help))
            toggle->setChecked(on);
    // A Mac family (the editor's own before its page first reports, or a saved default) names the
    // desktop family that draws it; a family the list does not have shows no selection.
    m_family->setCurrentIndex(m_family->findText(DesktopFonts::resolved(m_controller.fontFamily()), Qt::MatchExactly));
    // nearestSize() returns an entry of the list, so a size is always found; text of size 15 shows
    // as 14 and keeps its real size.
    m_size->setCurrentIndex(m_size->findData(nearestSize(m_controller.fontSize())));
    // Outlined, so that black reads on a dark bar and white on a light one.
    QPixmap swatch(18, 12);
    swatch.fill(m_controller.textColor());
    QPainter outline(&swatch);
    outline.setPen(palette().color(QPalette::Mid));
    // A one-pixel outline covers one pixel more than the rectangle's width and height, so the 18
    // by 12 swatch is outlined as 17 by 11 to keep the right and bottom edges inside.
    outline.drawRect(swatch.rect().adjusted(0, 0, -1, -1));
    // Painting must be finished before the pixmap is copied into the icon.
    outline.end();
    m_colour->setIcon(QIcon(swatch));
}

void ComposeFormatBar::promptForLink()
{
    // Made on the heap: the prompt's loop may take this bar, and the prompt with it, away.
    auto *prompt = new QDialog(this);
    // Both pointers turn null if their object is destroyed during the prompt's loop, which is how
    // the code after the loop knows what is left.
    const QPointer<QDialog> held(prompt);
    const QPointer<ComposeFormatBar> self(this);
    prompt->setWindowModality(Qt::WindowModal);
    prompt->setWindowTitle(QStringLiteral("Add Link"));
    auto *layout = new QVBoxLayout(prompt);
    layout->setContentsMargins(18, 18, 18, 18);
    layout->setSpacing(12);
    auto *title = new QLabel(QStringLiteral("Add Link"));
    QFont bold = title->font();
    bold.setWeight(QFont::DemiBold);
    title->setFont(bold);
    layout->addWidget(title);
    auto *field = new QLineEdit;
    field->setObjectName(QStringLiteral("linkText"));
    field->setPlaceholderText(QStringLiteral("https://www.example.com"));
    field->setFixedWidth(320);
    layout->addWidget(field);
    auto *buttons = new QDialogButtonBox;
    buttons->addButton(QDialogButtonBox::Cancel);
    QPushButton *add = buttons->addButton(QStringLiteral("Add"), QDialogButtonBox::AcceptRole);
    add->setDefault(true);
    // The field starts empty and sends no textChanged for that, so the button's first state is set
    // by hand.
    add->setEnabled(false);
    layout->addWidget(buttons);
    connect(field, &QLineEdit::textChanged, add, [add](const QString &text) { add->setEnabled(canAddLink(text)); });
    connect(buttons, &QDialogButtonBox::accepted, prompt, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, prompt, &QDialog::reject);
    const bool accepted = ModalDialogs::accepted(prompt);
    // The text is copied out before the prompt, which owns the field, is deleted, and the field is
    // touched only after an acceptance.
    const QString text = accepted ? field->text() : QString();
    // If the prompt went with its window, the pointer is null and the delete does nothing.
    delete held.data();
    // The bar is checked first, because m_controller can be reached only while the bar exists. The
    // text is checked again for a prompt accepted without the Add button.
    if (!self || !accepted || !canAddLink(text))
        return;
    // Text that is no valid address, though not blank, adds no link.
    if (const std::optional<QUrl> url = linkURL(text))
        m_controller.setLink(*url);
}

void ComposeFormatBar::showEmojiChoice()
{
    // A popup window closes by itself on a click outside it, and the attribute then deletes it, so
    // each opening makes a new one.
    auto *popup = new QFrame(this, Qt::Popup);
    popup->setAttribute(Qt::WA_DeleteOnClose);
    popup->setFrameShape(QFrame::StyledPanel);
    auto *grid = new QGridLayout(popup);
    grid->setContentsMargins(6, 6, 6, 6);
    grid->setSpacing(2);
    for (qsizetype i = 0; i < emoji.size(); ++i) {
        auto *choice = new QToolButton;
        choice->setAutoRaise(true);
        choice->setText(emoji.at(i));
        choice->setFixedSize(30, 30);
        // The text is captured by value. Closing deletes the popup only once control is back in
        // the event loop, so the handler and its copy last through the insert that follows.
        connect(choice, &QToolButton::clicked, popup, [this, popup, text = emoji.at(i)] {
            popup->close();
            m_controller.insert(text);
        });
        // Eight to a row: entry 10 goes to row 1, column 2, and the 32 entries fill four rows.
        grid->addWidget(choice, int(i / 8), int(i % 8));
    }
    QToolButton *anchor = button(QStringLiteral("Emoji & symbols"));
    // Opens just below its button, or at the mouse pointer if no button has that tool tip.
    popup->move(anchor ? anchor->mapToGlobal(QPoint(0, anchor->height())) : QCursor::pos());
    popup->show();
}

} // namespace ostrel
