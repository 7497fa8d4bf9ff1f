/*
 * Builds the tab's widgets, sends what the user does in them to the presenter or the preferences,
 * and fills them again from there. The list model keeps a copy of the presenter's choices, and the
 * delegate paints each one as two lines of text with an optional mark. A typed change goes to the
 * presenter, whose changed signal runs refresh; text replaced by the presenter itself comes back
 * through htmlReloaded and reloadEditors. Filling a widget from code must not look like user
 * input, so signals are blocked where that could happen.
 */
#include "ui/settings/SignatureSettings.h"

#include "app/SymbolIcons.h"
#include "preferences/Preferences.h"
#include "ui/settings/SettingsForm.h"
#include "ui/settings/SignatureEditor.h"

#include <QtGui/QFontDatabase>
#include <QtGui/QPainter>
#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListView>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QVBoxLayout>

namespace ostrel {

IdentityListModel::IdentityListModel(SignatureSettingsPresenter &presenter, QObject *parent)
    : QAbstractListModel(parent)
    , m_presenter(presenter)
{
    // Reads the presenter at once, so the presenter must be fully built before this model is made.
    reload();
}

int IdentityListModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: rows exist only under the invalid root index, and a valid parent has no
    // children.
    return parent.isValid() ? 0 : int(m_choices.size());
}

QVariant IdentityListModel::data(const QModelIndex &index, int role) const
{
    // Covers the invalid index and a row past the end of the current copy; both give an empty
    // variant.
    if (!index.isValid() || index.row() >= m_choices.size())
        return {};
    const auto &choice = m_choices.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return choice.title;
    case idRole:
        return choice.id;
    case emailRole:
        return choice.email;
    case signedRole:
        return choice.hasSignature;
    default:
        return {};
    }
}

void IdentityListModel::reload()
{
    // The whole list is replaced, so the reset makes the view's selection model forget its current
    // row. SignatureSettings::refresh selects it again afterwards.
    beginResetModel();
    m_choices = m_presenter.choices();
    endResetModel();
}

// Searches the copy taken by the last reload, so call reload first when the choices may have
// changed. The result is -1 for an identity that is not listed.
int IdentityListModel::row(const QString &identityId) const
{
    for (int i = 0; i < m_choices.size(); ++i)
        if (m_choices.at(i).id == identityId)
            return i;
    return -1;
}

QSize IdentityDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    // Two text lines plus 14 pixels: the margins of 5 above and below and the gap of 2 that paint
    // uses, with 2 to spare. A font 16 pixels high gives a row of 46. Change this together with
    // paint.
    return QSize(option.rect.width(), option.fontMetrics.height() * 2 + 14);
}

void IdentityDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The view paints its rows with one painter, so the font and pen set here are put back at the
    // end.
    painter->save();
    const bool selected = option.state & QStyle::State_Selected;
    if (selected)
        painter->fillRect(option.rect, option.palette.color(QPalette::Highlight));
    const QRect area = option.rect.adjusted(8, 5, -8, -5);
    const bool hasSignature = index.data(IdentityListModel::signedRole).toBool();
    // Room for the 14 pixel mark and 4 beside it, taken from the text only when there is a
    // signature. In a row 250 wide the area is 234, which leaves the text 210 with a mark and 228
    // without.
    const int markWidth = hasSignature ? 18 : 0;
    QFont title = option.font;
    title.setWeight(QFont::Medium);
    QFont small = SettingsForm::smallFont(option.font);
    // On a selected row both lines and the mark use the highlighted text colour, to stand out from
    // the highlight behind them.
    const QColor primary = option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
    const QColor secondary = selected ? primary : option.palette.color(QPalette::PlaceholderText);
    const QRect text(area.left(), area.top(), area.width() - markWidth - 6, area.height());
    painter->setFont(title);
    painter->setPen(primary);
    // The title is measured in its own medium weight, which can be wider than the row's font, so
    // that the eliding fits what is drawn.
    const QFontMetrics titleMetrics(title);
    painter->drawText(QRect(text.left(), text.top(), text.width(), titleMetrics.height()), Qt::AlignLeft,
        titleMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, text.width()));
    painter->setFont(small);
    painter->setPen(secondary);
    const QFontMetrics smallMetrics(small);
    painter->drawText(QRect(text.left(), text.top() + titleMetrics.height() + 2, text.width(), smallMetrics.height()),
        Qt::AlignLeft,
        smallMetrics.elidedText(index.data(IdentityListModel::emailRole).toString(), Qt::ElideRight, text.width()));
    if (hasSignature) {
        // Against the right edge of the area, and centred by going up half of its 14 pixels.
        const QRect mark(area.right() - 14, area.center().y() - 7, 14, 14);
        painter->drawPixmap(mark,
            SettingsForm::symbol(QStringLiteral("signature"), mark.size(),
                selected ? primary : option.palette.color(QPalette::Highlight),
                painter->device()->devicePixelRatioF()));
    }
    painter->restore();
}

SignatureSettings::SignatureSettings(MailModel &model, Preferences &preferences, QWidget *parent)
    : QWidget(parent)
    , m_preferences(preferences)
    , m_presenter(model, preferences)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *split = new QSplitter(Qt::Horizontal, this);
    layout->addWidget(split);

    // Left: the identities and the aliases switch.
    auto *left = new QWidget(split);
    auto *leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->setSpacing(0);
    // The model is read by the view made next and refilled by refresh; being a child of this
    // widget, it is deleted with it.
    m_model = new IdentityListModel(m_presenter, this);
    m_list = new QListView(left);
    m_list->setModel(m_model);
    m_list->setItemDelegate(new IdentityDelegate(m_list));
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setFrameShape(QFrame::NoFrame);
    leftLayout->addWidget(m_list);
    auto *divider = SettingsForm::divider(left);
    leftLayout->addWidget(divider);
    m_showAliases = new QCheckBox(QStringLiteral("Show aliases"), left);
    m_showAliases->setFont(SettingsForm::smallFont(m_showAliases->font()));
    m_showAliases->setToolTip(QStringLiteral(
        "Offer every address this account can send as — here and in the From menu when composing — not just its own."));
    auto *aliasRow = new QWidget(left);
    auto *aliasLayout = new QHBoxLayout(aliasRow);
    aliasLayout->setContentsMargins(10, 6, 10, 6);
    aliasLayout->addWidget(m_showAliases);
    leftLayout->addWidget(aliasRow);
    left->setMinimumWidth(200);

    // Right: the placeholder, or the editor with its bar.
    m_pane = new QStackedWidget(split);
    m_placeholder = new QLabel(m_pane);
    m_placeholder->setAlignment(Qt::AlignCenter);
    m_placeholder->setForegroundRole(QPalette::PlaceholderText);
    m_placeholder->setWordWrap(true);
    // Page 0 of the pane; refresh picks the page by this number, so the placeholder must be added
    // before the editor page.
    m_pane->addWidget(m_placeholder);
    auto *editorPane = new QWidget(m_pane);
    auto *editorLayout = new QVBoxLayout(editorPane);
    editorLayout->setContentsMargins(12, 12, 12, 12);
    editorLayout->setSpacing(8);
    m_formatted = new QPushButton(QStringLiteral("Formatted"), editorPane);
    m_source = new QPushButton(QStringLiteral("HTML Source"), editorPane);
    // A button group is exclusive by default, so checking one segment unchecks the other.
    auto *segments = new QButtonGroup(editorPane);
    auto *segmentRow = new QHBoxLayout;
    segmentRow->setSpacing(0);
    for (QPushButton *button : { m_formatted, m_source }) {
        button->setCheckable(true);
        segments->addButton(button);
        segmentRow->addWidget(button);
    }
    segmentRow->addStretch(1);
    editorLayout->addLayout(segmentRow);
    m_editors = new QStackedWidget(editorPane);
    m_editors->setFrameShape(QFrame::StyledPanel);
    m_editor = SignatureEditor::create(m_editors);
    m_editor->setEditorFont(m_preferences.composeFont());
    m_sourceEditor = new QPlainTextEdit(m_editors);
    m_sourceEditor->setFrameShape(QFrame::NoFrame);
    // The system's fixed-width family, brought to the size of the form's small text.
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(SettingsForm::smallFont(font()).pointSizeF());
    m_sourceEditor->setFont(mono);
    // The formatted editor is page 0 and the source editor page 1, the numbers refresh compares
    // with editsSource.
    m_editors->addWidget(m_editor);
    m_editors->addWidget(m_sourceEditor);
    editorLayout->addWidget(m_editors, 1);
    auto *bottom = new QHBoxLayout;
    bottom->setSpacing(8);
    // The caption takes all spare width, which keeps the saved mark and the buttons at the right
    // edge.
    bottom->addWidget(SettingsForm::caption(SignatureSettingsPresenter::footer, editorPane), 1);
    m_savedMark = new QLabel(QStringLiteral("✓ Saved"), editorPane);
    m_savedMark->setFont(SettingsForm::smallFont(m_savedMark->font()));
    QPalette green = m_savedMark->palette();
    green.setColor(QPalette::WindowText, QColor(0x2e, 0xa0, 0x43));
    m_savedMark->setPalette(green);
    bottom->addWidget(m_savedMark);
    m_clear = new QPushButton(QStringLiteral("Clear"), editorPane);
    m_save = new QPushButton(QStringLiteral("Save"), editorPane);
    m_save->setDefault(true);
    bottom->addWidget(m_clear);
    bottom->addWidget(m_save);
    editorLayout->addLayout(bottom);
    m_pane->addWidget(editorPane);
    split->addWidget(left);
    split->addWidget(m_pane);
    // Index 1 is the right pane: it takes the extra width when the window grows.
    split->setStretchFactor(1, 1);
    split->setSizes({ 250, 600 });

    // Connected after setModel, which creates the selection model. An invalid index, as when no
    // row is current, leaves the presenter's selection alone.
    connect(m_list->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex &index) {
        if (index.isValid())
            m_presenter.select(index.data(IdentityListModel::idRole).toString());
    });
    connect(m_showAliases, &QCheckBox::toggled, this, [this](bool on) { m_preferences.setShowAliases(on); });
    // The segments use clicked, which setChecked does not emit, so checking a button from code
    // never switches the editor.
    connect(m_formatted, &QPushButton::clicked, this, [this] { m_presenter.setEditsSource(false); });
    connect(m_source, &QPushButton::clicked, this, [this] { m_presenter.setEditsSource(true); });
    // Typing in either editor goes to setHtml, which emits changed but not htmlReloaded, so the
    // text is not written back under the user's cursor.
    connect(m_editor, &SignatureEditor::edited, this, [this](const QString &html) { m_presenter.setHtml(html); });
    connect(m_sourceEditor, &QPlainTextEdit::textChanged, this,
        [this] { m_presenter.setHtml(m_sourceEditor->toPlainText()); });
    connect(m_save, &QPushButton::clicked, this, [this] { m_presenter.save(); });
    connect(m_clear, &QPushButton::clicked, this, [this] { m_presenter.clear(); });
    // Both connections are made before appear, whose signals put the first signature into the
    // editors.
    connect(&m_presenter, &SignatureSettingsPresenter::htmlReloaded, this, &SignatureSettings::reloadEditors);
    connect(&m_presenter, &SignatureSettingsPresenter::changed, this, &SignatureSettings::refresh);
    m_presenter.appear();
    refresh();
}

void SignatureSettings::reloadEditors()
{
    // Without this, setPlainText would emit textChanged and send the text back to the presenter.
    // The editor returns line ends as plain newlines, so HTML stored with carriage returns would
    // count as edited right after loading.
    const QSignalBlocker quiet(m_sourceEditor);
    m_editor->setHtml(m_presenter.html());
    m_sourceEditor->setPlainText(m_presenter.html());
}

// Brings every widget in line with the presenter and the preferences. It runs on each changed
// signal, also for every typed change, so it must neither start an edit nor reset the editor in
// use.
void SignatureSettings::refresh()
{
    // Must come first: the row looked up below is a position in the new list.
    m_model->reload();
    {
        // Restoring the current row is not a choice by the user, so currentChanged must not reach
        // select.
        const QSignalBlocker quiet(m_list->selectionModel());
        const int row = m_presenter.selected() ? m_model->row(*m_presenter.selected()) : -1;
        if (row >= 0)
            m_list->setCurrentIndex(m_model->index(row));
        else
            m_list->clearSelection();
    }
    {
        // Keeps setChecked from emitting toggled, which would write the preference just read.
        const QSignalBlocker quiet(m_showAliases);
        m_showAliases->setChecked(m_preferences.showAliases());
    }
    m_placeholder->setText(m_presenter.placeholder());
    m_pane->setCurrentIndex(m_presenter.selected() ? 1 : 0);
    // Switching shows the other editor on the same text.
    if (m_editors->currentIndex() != (m_presenter.editsSource() ? 1 : 0)) {
        // Typing updates only the presenter and the editor in use, so the other one may hold older
        // text until this point.
        reloadEditors();
        m_editors->setCurrentIndex(m_presenter.editsSource() ? 1 : 0);
    }
    SettingsForm::markSegment(m_formatted, !m_presenter.editsSource());
    SettingsForm::markSegment(m_source, m_presenter.editsSource());
    m_savedMark->setVisible(m_presenter.showsSavedMark());
    // Erasing all of a stored signature by hand disables Clear, as no text is left, but enables
    // Save, as the text now differs from the stored copy.
    m_clear->setEnabled(m_presenter.canClear());
    m_save->setEnabled(m_presenter.canSave());
}

} // namespace ostrel
