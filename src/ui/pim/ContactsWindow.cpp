/*
 * Builds the contacts window and keeps its widgets in step with the presenter. User input goes
 * from the search field, list, buttons, card and editor to the presenter, whose changed signal
 * runs refresh(), which copies the presenter's state back into the widgets. The list has its own
 * small model and a delegate that paints rows in one of two densities. A flag shared by refresh()
 * and the selection handler keeps a selection made by the program from being reported as the
 * user's. Deletion has a fixed order: the presenter gets the request, then the question is put.
 */
#include "ui/pim/ContactsWindow.h"

#include "app/SymbolLabel.h"
#include "model/MailModel.h"
#include "ui/pim/ContactAvatar.h"
#include "ui/pim/ContactCardView.h"
#include "ui/pim/ContactEditor.h"
#include "ui/pim/ContactsPresenter.h"
#include "ui/pim/PimStyle.h"

#include <QtCore/QAbstractListModel>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListView>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QStackedLayout>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QStyledItemDelegate>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>
#include <cmath>

namespace ostrel {

namespace {

// Flat model over its own list of contacts. The display role gives the name and the user role the
// id, which the selection handler reads to tell the presenter what was picked.
class ContactRows final : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;
    // Replaces all rows through a model reset. Views drop their current index and selection on a
    // reset, so refresh() selects the contact again afterwards.
    void setContacts(QList<MailContact> contacts)
    {
        beginResetModel();
        m_contacts = std::move(contacts);
        endResetModel();
    }
    int rowCount(const QModelIndex &parent = {}) const override
    {
        // Rows have no children, so a valid parent must report zero; the count belongs to the
        // invisible root.
        return parent.isValid() ? 0 : int(m_contacts.size());
    }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid())
            return {};
        if (role == Qt::DisplayRole)
            return m_contacts.at(index.row()).displayName();
        if (role == Qt::UserRole)
            return m_contacts.at(index.row()).id;
        return {};
    }
    // `row` must lie within the list, and the reference holds until the next setContacts().
    const MailContact &contact(int row) const { return m_contacts.at(row); }
    const QList<MailContact> &contacts() const { return m_contacts; }

private:
    QList<MailContact> m_contacts;
};

// A detailed row (avatar, name, address under it) or a compact one (name and address on one line).
class ContactRowDelegate final : public QStyledItemDelegate {
public:
    // Keeps references, so the model and the presenter must live as long as the delegate. The
    // density is asked of the presenter at each call, so one delegate serves both layouts.
    ContactRowDelegate(ContactRows &rows, ContactsPresenter &presenter, QObject *parent)
        : QStyledItemDelegate(parent)
        , m_rows(rows)
        , m_presenter(presenter)
    {
    }

    // A compact row is one text line plus 6. A detailed row takes the taller of the 26-pixel
    // avatar and the two lines with their 1-pixel gap, plus 10: font heights of 16 and 13 give 30
    // and a row of 40, while 12 and 10 give 23, so the avatar decides and the row is 36.
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const override
    {
        if (m_presenter.isCompact())
            return QSize(option.rect.width(), QFontMetrics(pim::font(12, QFont::Medium)).height() + 6);
        const int text = QFontMetrics(pim::font(13, QFont::Medium)).height() + 1 + QFontMetrics(pim::font(11)).height();
        return QSize(option.rect.width(), std::max(26, text) + 4 + 6);
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem background = option;
        initStyleOption(&background, index);
        // With the text removed, the style draws just the background and selection; otherwise the
        // name would also appear underneath the one painted below.
        background.text.clear();
        QApplication::style()->drawControl(QStyle::CE_ItemViewItem, &background, painter, option.widget);

        const MailContact &contact = m_rows.contact(index.row());
        const ContactsPresenter::Row row = ContactsPresenter::row(contact);
        const bool selected = option.state & QStyle::State_Selected;
        const QPalette &pal = option.palette;
        const QColor primary = pal.color(selected ? QPalette::HighlightedText : QPalette::Text);
        QColor faded = primary;
        faded.setAlphaF(0.62);
        // Font and pen change below and the view uses the same painter for other rows, so this
        // needs its matching restore().
        painter->save();
        const QRect area = option.rect.adjusted(8, 0, -8, 0);
        if (m_presenter.isCompact()) {
            const QFont nameFont = pim::font(12, QFont::Medium);
            painter->setFont(nameFont);
            painter->setPen(primary);
            // The name stays whole; the address gives way.
            const int fullWidth
                = int(std::ceil(QFontMetricsF(nameFont, painter->device()).horizontalAdvance(row.name))) + 1;
            // Rounding up and adding 1 keeps a fraction of a pixel from cutting the name. An
            // advance of 80.3 gives 82: in an area 200 wide the name gets 82 and stays whole,
            // while one needing 250 gets 200 and is elided.
            const int nameWidth = std::min(fullWidth, area.width());
            const QString name = fullWidth <= area.width()
                ? row.name
                : QFontMetrics(nameFont, painter->device()).elidedText(row.name, Qt::ElideRight, nameWidth);
            painter->drawText(QRect(area.left(), area.top(), nameWidth, area.height()), Qt::AlignVCenter, name);
            if (!row.address.isEmpty()) {
                const QFont addressFont = pim::font(11);
                painter->setFont(addressFont);
                painter->setPen(faded);
                // QRect::right() is left + width - 1, so in an area 200 wide with a name of 82 the
                // address starts 88 from the left and gets 200 - 1 - 82 - 6 = 111.
                const QRect rest(
                    area.left() + nameWidth + 6, area.top(), area.right() - nameWidth - 6 - area.left(), area.height());
                // Eliding in the middle keeps the start of the address and the end of its domain
                // in view.
                painter->drawText(rest, Qt::AlignVCenter,
                    QFontMetrics(addressFont).elidedText(row.address, Qt::ElideMiddle, rest.width()));
            }
        } else {
            const QRectF avatar(area.left(), area.center().y() - 13, 26, 26);
            ContactAvatar::paint(*painter, avatar, contact.emailAddress());
            const int x = area.left() + 26 + 9;
            const QFont nameFont = pim::font(13, QFont::Medium);
            const QFont addressFont = pim::font(11);
            const int nameHeight = QFontMetrics(nameFont).height();
            // Without an address this is 0 and the name is centred alone; the extra 1 is the gap
            // between the lines. Font heights of 16 and 13 make a block of 30, so a centre at 50
            // puts the name at 35 and the address at 35 + 16 + 1 = 52.
            const int addressHeight = row.address.isEmpty() ? 0 : QFontMetrics(addressFont).height() + 1;
            int y = area.center().y() - (nameHeight + addressHeight) / 2;
            painter->setFont(nameFont);
            painter->setPen(primary);
            painter->drawText(QRect(x, y, area.right() - x, nameHeight), Qt::AlignVCenter,
                QFontMetrics(nameFont).elidedText(row.name, Qt::ElideRight, area.right() - x));
            if (!row.address.isEmpty()) {
                y += nameHeight + 1;
                painter->setFont(addressFont);
                painter->setPen(faded);
                painter->drawText(QRect(x, y, area.right() - x, addressHeight), Qt::AlignVCenter,
                    QFontMetrics(addressFont).elidedText(row.address, Qt::ElideRight, area.right() - x));
            }
        }
        painter->restore();
    }

private:
    ContactRows &m_rows;
    ContactsPresenter &m_presenter;
};

} // namespace

// The presenter is created in the initializer list because the delegate and the connections need
// it. The left pane is built first, then the detail pane, and refresh() fills both at the end,
// when every widget it touches exists.
ContactsWindow::ContactsWindow(MailModel &model, Preferences &preferences, QWidget *parent)
    : QWidget(parent)
    , m_presenter(new ContactsPresenter(model, preferences, this))
{
    setWindowTitle(QStringLiteral("Contacts"));
    setMinimumSize(680, 460);
    resize(680, 480);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *split = new QSplitter(Qt::Horizontal, this);
    split->setChildrenCollapsible(false);
    outer->addWidget(split);

    auto *left = new QWidget(split);
    left->setMinimumWidth(220);
    left->setMaximumWidth(360);
    auto *leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->setSpacing(0);
    m_search = new QLineEdit(left);
    m_search->setPlaceholderText(QStringLiteral("Search Contacts"));
    m_search->setClearButtonEnabled(true);
    auto *searchBox = new QVBoxLayout;
    searchBox->setContentsMargins(8, 8, 8, 8);
    searchBox->addWidget(m_search);
    leftLayout->addLayout(searchBox);
    connect(m_search, &QLineEdit::textChanged, m_presenter, &ContactsPresenter::setSearch);

    auto *listArea = new QWidget(left);
    auto *stack = new QStackedLayout(listArea);
    // In this mode the layout keeps both widgets shown and merely raises the current one, so
    // refresh() sets their visibility itself.
    stack->setStackingMode(QStackedLayout::StackAll);
    m_list = new QListView(listArea);
    // setModel() does not take ownership; with the list as parent, the model goes when the view
    // does.
    auto *rows = new ContactRows(m_list);
    m_list->setModel(rows);
    m_list->setItemDelegate(new ContactRowDelegate(*rows, *m_presenter, m_list));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    // Lets the view measure one row and reuse the result, which holds because sizeHint() ignores
    // the index.
    m_list->setUniformItemSizes(true);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_list, &QListView::customContextMenuRequested, this, &ContactsWindow::showRowMenu);
    // Must follow setModel(), which installs a new selection model. Moves made by refresh() are
    // skipped through the flag, and an invalid index leaves the presenter's selection as it was.
    connect(m_list->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex &index) {
        if (!m_refreshing && index.isValid())
            m_presenter->setSelected(index.data(Qt::UserRole).toString());
    });
    m_overlay = new QWidget(listArea);
    m_overlay->setAutoFillBackground(true);
    auto *overlayLayout = new QVBoxLayout(m_overlay);
    overlayLayout->setSpacing(8);
    overlayLayout->addStretch(1);
    overlayLayout->addWidget(new SymbolLabel(
        QStringLiteral("person.crop.circle"), 34, QPalette::WindowText, SymbolLabel::tertiaryOpacity, m_overlay));
    auto *none = pim::label(QStringLiteral("No Contacts"), 13, QFont::Medium, true, m_overlay);
    none->setAlignment(Qt::AlignCenter);
    overlayLayout->addWidget(none);
    m_emptyText = pim::label(QString(), 11, QFont::Normal, true, m_overlay);
    m_emptyText->setObjectName(QStringLiteral("emptyText"));
    m_emptyText->setAlignment(Qt::AlignCenter);
    m_emptyText->setWordWrap(true);
    overlayLayout->addWidget(m_emptyText);
    overlayLayout->addStretch(1);
    stack->addWidget(m_overlay);
    stack->addWidget(m_list);
    leftLayout->addWidget(listArea, 1);
    leftLayout->addWidget(pim::separator(left));

    auto *bar = new QHBoxLayout;
    bar->setContentsMargins(10, 7, 10, 7);
    bar->setSpacing(6);
    auto *add = pim::symbolButton(QStringLiteral("plus"), QStringLiteral("+"), left);
    add->setToolTip(QStringLiteral("New Contact"));
    m_add = add;
    m_delete = pim::symbolButton(QStringLiteral("minus"), QStringLiteral("−"), left);
    m_delete->setToolTip(QStringLiteral("Delete Contact"));
    m_density = new QToolButton(left);
    m_density->setAutoRaise(true);
    m_count = pim::label(QString(), 11, QFont::Normal, true, left);
    bar->addWidget(add);
    bar->addWidget(m_delete);
    bar->addWidget(m_density);
    bar->addStretch(1);
    bar->addWidget(m_count);
    leftLayout->addLayout(bar);
    connect(add, &QToolButton::clicked, m_presenter, &ContactsPresenter::newContact);
    connect(m_delete, &QToolButton::clicked, this, [this] {
        m_presenter->requestDelete();
        confirmDelete();
    });
    connect(m_density, &QToolButton::clicked, m_presenter, &ContactsPresenter::toggleDensity);

    m_detail = new QStackedWidget(split);
    m_detail->setMinimumWidth(300);
    m_editor = new ContactEditor(m_detail);
    m_editor->onChange = [this](const MailContact &contact) { m_presenter->setDraft(contact); };
    m_editor->onCancel = [this] { m_presenter->cancelEditing(); };
    // save() returns a task; nothing here waits for it.
    m_editor->onSave = [this] { [[maybe_unused]] auto task = m_presenter->save(); };
    m_card = new ContactCardView(m_detail);
    m_card->onEdit = [this] { m_presenter->editCurrent(); };
    m_card->onCompose = [&model](const EmailAddress &to) { model.compose(to); };
    auto *nothing = new QWidget(m_detail);
    auto *nothingLayout = new QVBoxLayout(nothing);
    nothingLayout->setSpacing(6);
    nothingLayout->addStretch(1);
    auto *nothingTitle = pim::label(QStringLiteral("No Contact Selected"), 15, QFont::Medium, true, nothing);
    nothingTitle->setAlignment(Qt::AlignCenter);
    auto *nothingText = pim::label(QStringLiteral("Contacts stored on your server appear here. Anyone you have written "
                                                  "to is still offered when addressing a message."),
        11, QFont::Normal, true, nothing);
    nothingText->setAlignment(Qt::AlignCenter);
    nothingText->setWordWrap(true);
    nothingText->setMaximumWidth(300);
    nothingText->setObjectName(QStringLiteral("noSelectionText"));
    nothingLayout->addWidget(nothingTitle);
    // Centred by stretches, not by an alignment: a layout gives an aligned item the height of its
    // widest lines, so the wrapped text would lose its last line.
    auto *centred = new QHBoxLayout;
    centred->addStretch(1);
    // A weight of 100 against 1 on each side gives the text nearly all the width up to its maximum
    // of 300; the rest goes to the two stretches.
    centred->addWidget(nothingText, 100);
    centred->addStretch(1);
    nothingLayout->addLayout(centred);
    nothingLayout->addStretch(1);
    // The order counts: refresh() reaches the empty page by its index, 2, since no member points
    // to it.
    m_detail->addWidget(m_editor);
    m_detail->addWidget(m_card);
    m_detail->addWidget(nothing);

    split->addWidget(left);
    split->addWidget(m_detail);
    // Extra window width goes to the detail pane, while the list keeps its width until the user
    // drags the splitter. The starting sizes, 260 and 420, add up to the window's 680.
    split->setStretchFactor(1, 1);
    split->setSizes({ 260, 420 });

    connect(m_presenter, &ContactsPresenter::changed, this, &ContactsWindow::refresh);
    refresh();
}

void ContactsWindow::refresh()
{
    // Covers the model reset and the selection below, since both can move the current index and
    // set off the selection handler.
    m_refreshing = true;
    auto *rows = static_cast<ContactRows *>(m_list->model());
    const QList<MailContact> shown = m_presenter->shown();
    // An unchanged list is left alone, so a refresh for some other reason does not reset the view.
    if (shown != rows->contacts())
        rows->setContacts(shown);
    // A density change alters the row height without touching the model, so the view has to be
    // told to lay out its rows again.
    m_list->doItemsLayout();
    const std::optional<QString> &selected = m_presenter->selected();
    QModelIndex selectedIndex;
    // With nothing selected the loop does not run, so the optional is read only while it holds an
    // id. An id missing from the shown rows clears the highlight, but the presenter's selection is
    // not changed here.
    for (int i = 0; selected && i < shown.size(); ++i)
        if (shown.at(i).id == *selected) {
            selectedIndex = rows->index(i);
            break;
        }
    if (selectedIndex.isValid())
        m_list->selectionModel()->setCurrentIndex(selectedIndex, QItemSelectionModel::ClearAndSelect);
    else
        m_list->selectionModel()->clearSelection();
    m_refreshing = false;

    // The overlay and the list share one area; opposite flags leave exactly one of them visible.
    m_overlay->setVisible(m_presenter->showsEmptyOverlay());
    m_list->setVisible(!m_presenter->showsEmptyOverlay());
    m_add->setEnabled(m_presenter->canAdd());
    m_delete->setEnabled(m_presenter->canDelete());
    m_emptyText->setText(m_presenter->emptyText());
    const QIcon density = pim::symbol(m_presenter->densitySymbol());
    if (density.isNull())
        m_density->setText(m_presenter->isCompact() ? QStringLiteral("⇕") : QStringLiteral("≡"));
    else
        m_density->setIcon(density);
    m_density->setToolTip(m_presenter->densityHelp());
    m_count->setText(m_presenter->countLine());

    switch (m_presenter->detail()) {
    case ContactsPresenter::Detail::editor:
        // The dereference relies on the presenter reporting this state only while it has a draft;
        // the card case relies likewise on a current contact.
        m_editor->setContact(*m_presenter->draft(), m_presenter->isNew(), m_presenter->isSaving());
        m_detail->setCurrentWidget(m_editor);
        break;
    case ContactsPresenter::Detail::card:
        m_card->setContact(*m_presenter->current());
        m_card->setEditable(m_presenter->canEdit());
        m_detail->setCurrentWidget(m_card);
        break;
    case ContactsPresenter::Detail::none:
        m_detail->setCurrentIndex(2);
        break;
    }
}

// `at` is in viewport coordinates, as indexAt() expects. A click outside the rows yields no index
// and opens no menu.
void ContactsWindow::showRowMenu(const QPoint &at)
{
    const QModelIndex index = m_list->indexAt(at);
    if (!index.isValid())
        return;
    // A copy, because popup() returns at once: the list may be reset while the menu is open, and
    // the actions still need the contact that was clicked.
    const MailContact contact = static_cast<ContactRows *>(m_list->model())->contact(index.row());
    auto *menu = new QMenu(this);
    // Since popup() does not block, the menu has to delete itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const ContactsPresenter::MenuItem item : m_presenter->menu(contact)) {
        switch (item) {
        case ContactsPresenter::MenuItem::newEmail:
            menu->addAction(
                QStringLiteral("New Email"), m_presenter, [this, contact] { m_presenter->newEmail(contact); });
            break;
        case ContactsPresenter::MenuItem::copyAddress:
            menu->addAction(QStringLiteral("Copy Address"), this, [contact] {
                QClipboard *clipboard = QGuiApplication::clipboard();
                clipboard->clear();
                clipboard->setText(ContactsPresenter::copiedAddress(contact));
            });
            break;
        case ContactsPresenter::MenuItem::searchMessages:
            menu->addAction(QStringLiteral("Search for Messages"), m_presenter,
                [this, contact] { m_presenter->searchMessages(contact); });
            break;
        case ContactsPresenter::MenuItem::separator:
            menu->addSeparator();
            break;
        case ContactsPresenter::MenuItem::edit:
            menu->addAction(QStringLiteral("Edit"), m_presenter, [this, contact] { m_presenter->edit(contact); });
            break;
        case ContactsPresenter::MenuItem::remove:
            menu->addAction(QStringLiteral("Delete"), this, [this, contact] {
                m_presenter->requestDelete(contact);
                confirmDelete();
            });
            break;
        }
    }
    menu->popup(m_list->viewport()->mapToGlobal(at));
}

// Shared by the minus button and the row menu. Both call requestDelete() first; this part just
// puts the question.
void ContactsWindow::confirmDelete()
{
    pim::confirmDeletion(this, m_presenter, ContactsPresenter::deleteMessage());
}

} // namespace ostrel
