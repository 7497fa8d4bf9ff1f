/*
 * Joins a line edit to a floating panel of address suggestions. Typed text, focus changes and keys
 * go to the AddressCompletion, which holds the list and the highlight; its suggestionsChanged
 * signal leads to present(), which resets the model and sizes, shows or hides the panel. The model
 * keeps no rows of its own and the delegate draws what it reports. A chosen address comes back
 * through textCompleted, which writes it into the field and passes it on as recipientsEdited.
 */
#include "ui/compose/AddressField.h"

#include "ui/compose/AddressCompletion.h"
#include "ui/compose/RoundedBox.h"

#include <QtCore/QAbstractListModel>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QListView>
#include <QtWidgets/QStyledItemDelegate>
#include <QtWidgets/QVBoxLayout>

namespace ostrel {

namespace {

// Used both for the delegate's rows and for the panel's height in present(); the two must agree,
// because the list has no scroll bars to reach a row that is cut off.
constexpr int rowHeight = 24;
constexpr int panelWidth = 340;
constexpr int panelPadding = 4;

enum Role { emailRole = Qt::UserRole + 1, hasNameRole, highlightedRole };

// Name in medium weight, then the address in the secondary colour when there is a name.
class SuggestionDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        return QSize(panelWidth, rowHeight);
    }
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        painter->save();
        const QPalette &palette = option.palette;
        // The highlight comes from the model, not from the view's selection, which is switched
        // off; keys and mouse thus share the one row the completion holds.
        if (index.data(highlightedRole).toBool()) {
            QColor accent = palette.color(QPalette::Highlight);
            accent.setAlphaF(0.18);
            painter->fillRect(option.rect, accent);
        }
        QRect text = option.rect.adjusted(8, 0, -8, 0);
        QFont name = option.font;
        name.setWeight(QFont::Medium);
        painter->setFont(name);
        painter->setPen(palette.color(QPalette::Text));
        const QString shown = QFontMetrics(name).elidedText(index.data().toString(), Qt::ElideRight, text.width());
        painter->drawText(text, Qt::AlignVCenter | Qt::AlignLeft, shown);
        if (index.data(hasNameRole).toBool()) {
            // In a row 340 wide the text area is 324; a name 100 wide uses 106 with the gap, which
            // leaves 218 for the address.
            const int used = QFontMetrics(name).horizontalAdvance(shown) + 6;
            QFont small = option.font;
            // One point smaller than the name but at least 6. A font sized in pixels reports -1
            // here, and the floor keeps the size positive.
            small.setPointSizeF(std::max(6.0, option.font.pointSizeF() - 1));
            painter->setFont(small);
            painter->setPen(palette.color(QPalette::PlaceholderText));
            const QRect rest = text.adjusted(used, 0, 0, 0);
            painter->drawText(rest, Qt::AlignVCenter | Qt::AlignLeft,
                QFontMetrics(small).elidedText(index.data(emailRole).toString(), Qt::ElideRight, rest.width()));
        }
        painter->restore();
    }
};

} // namespace

// A view of the completion's own list, read afresh on each call. That list has already changed
// when reload() runs, so data() checks the row against its present size.
class SuggestionModel : public QAbstractListModel {
public:
    explicit SuggestionModel(AddressCompletion &completion, QObject *parent)
        : QAbstractListModel(parent)
        , m_completion(completion)
    {
    }
    int rowCount(const QModelIndex &parent = {}) const override
    {
        return parent.isValid() ? 0 : int(m_completion.suggestions().size());
    }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || index.row() >= m_completion.suggestions().size())
            return {};
        const EmailAddress &address = m_completion.suggestions().at(index.row());
        switch (role) {
        case Qt::DisplayRole:
            return address.displayName();
        case emailRole:
            return address.email;
        case hasNameRole:
            // An empty name counts as none, so the delegate draws no second text for it.
            return address.name && !address.name->isEmpty();
        case highlightedRole:
            return index.row() == m_completion.highlighted();
        default:
            return {};
        }
    }
    void reload()
    {
        // A full reset makes the view drop its old indexes and ask for row count and highlight
        // again; there is nothing to change in between, as the data lives in the completion.
        beginResetModel();
        endResetModel();
    }

private:
    AddressCompletion &m_completion;
};

AddressField::AddressField(MailModel &model, Preferences &preferences, QWidget *parent)
    : QLineEdit(parent)
    , m_completion(new AddressCompletion(model, preferences, this))
{
    setFrame(false);
    // A tool-tip window takes no keyboard focus from the field.
    m_panel = new RoundedBox(8, 0.12, this, Qt::ToolTip | Qt::FramelessWindowHint);
    m_panel->setAttribute(Qt::WA_ShowWithoutActivating);
    m_panel->setAttribute(Qt::WA_TranslucentBackground);
    auto *layout = new QVBoxLayout(m_panel);
    layout->setContentsMargins(0, panelPadding, 0, panelPadding);
    m_list = new QListView(m_panel);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setFocusPolicy(Qt::NoFocus);
    // Without mouse tracking the view would emit entered only while a button is held, and hovering
    // would not move the highlight.
    m_list->setMouseTracking(true);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    // A view does not take ownership of its delegate, so the list is made its parent.
    m_list->setItemDelegate(new SuggestionDelegate(m_list));
    m_model = new SuggestionModel(*m_completion, this);
    m_list->setModel(m_model);
    layout->addWidget(m_list);
    m_panel->hide();

    // textEdited fires for the user's edits only, not for setText(). The text written by a
    // completion therefore does not come back through here, and the textCompleted handler has to
    // emit recipientsEdited itself.
    connect(this, &QLineEdit::textEdited, this, [this](const QString &text) {
        m_completion->setText(text);
        emit recipientsEdited(text);
    });
    connect(m_completion, &AddressCompletion::suggestionsChanged, this, &AddressField::present);
    connect(m_completion, &AddressCompletion::textCompleted, this, [this](const QString &text) {
        setText(text);
        setFocus();
        emit recipientsEdited(text);
    });
    connect(m_list, &QListView::entered, this, [this](const QModelIndex &index) { m_completion->hover(index.row()); });
    connect(m_list, &QListView::clicked, this, [this](const QModelIndex &index) {
        if (index.row() < m_completion->suggestions().size())
            m_completion->complete(m_completion->suggestions().at(index.row()));
    });
}

AddressField::~AddressField() = default;

void AddressField::present()
{
    // Runs for a moved highlight as well as for a new list, so the rows are reset first in either
    // case.
    m_model->reload();
    const qsizetype count = m_completion->suggestions().size();
    if (count == 0 || !window()->isVisible()) {
        m_panel->hide();
        return;
    }
    // Three suggestions give 3 * 24 + 2 * 4 = 80, and the limit of eight gives 200.
    const int height = int(count) * rowHeight + 2 * panelPadding;
    // The panel is a window of its own and needs screen coordinates; it sits 3 pixels below the
    // field. The local height hides the widget's height(), hence this->.
    m_panel->setGeometry(QRect(mapToGlobal(QPoint(0, this->height() + 3)), QSize(panelWidth, height)));
    m_panel->show();
    m_panel->raise();
}

// True only when the completion used the key, which needs an open list. With the list closed, Tab,
// Return, Escape and the arrows keep their usual effect.
bool AddressField::completionKey(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Down:
        return m_completion->move(1);
    case Qt::Key_Up:
        return m_completion->move(-1);
    case Qt::Key_Escape:
        return m_completion->escape();
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Tab:
        // Enter on the number pad arrives with KeypadModifier and is let through; a combination
        // such as Ctrl+Return is not taken as a choice.
        return event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier ? m_completion->accept()
                                                                                                : false;
    default:
        return false;
    }
}

bool AddressField::event(QEvent *event)
{
    // Tab is taken for the focus chain before it reaches keyPressEvent.
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Tab
        && completionKey(static_cast<QKeyEvent *>(event)))
        return true;
    return QLineEdit::event(event);
}

void AddressField::keyPressEvent(QKeyEvent *event)
{
    if (completionKey(event)) {
        // An accepted event does not travel on to the parent widgets, so Escape closes just the
        // list and Return does not also reach the window around the field.
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void AddressField::focusInEvent(QFocusEvent *event)
{
    QLineEdit::focusInEvent(event);
    m_completion->setFocused(true);
}

void AddressField::focusOutEvent(QFocusEvent *event)
{
    QLineEdit::focusOutEvent(event);
    // A click in the list does not move the focus (the list takes none), so this is a real leave.
    m_completion->setFocused(false);
}

void AddressField::hideEvent(QHideEvent *event)
{
    QLineEdit::hideEvent(event);
    // Qt does not hide a child that is a window along with its parent, so the panel would
    // otherwise stay on the screen.
    m_panel->hide();
}

} // namespace ostrel
