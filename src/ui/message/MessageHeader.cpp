/*
 * Builds the widgets above a message's body in one pass: the constructor asks a short-lived
 * presenter for the texts, addresses and mark, and lays them out beside the sender's picture.
 * After that the contents are fixed; only the visibility of the detail grid and the title of its
 * button change. That state lives in the reading pane's presenter: a click writes it there and
 * refresh() reads it back. Two rows that accept any width keep the date and the button in view.
 */
#include "ui/message/MessageHeader.h"

#include "app/PlainText.h"
#include "app/SymbolIcons.h"
#include "core/MailDate.h"
#include "model/MailModel.h"
#include "ui/message/AddressChip.h"
#include "ui/message/Avatar.h"
#include "ui/message/MessageHeaderPresenter.h"
#include "ui/message/ReadingPanePresenter.h"

#include <QtGui/QPainter>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

namespace ostrel {

namespace {

// Turns a reference size into the point size used here: 13 becomes 13 * 0.75 + 1 = 10.75 and 11
// becomes 9.25. The fractional setter keeps those quarters, which a whole-point size would lose.
QFont sized(const QFont &base, int points, QFont::Weight weight = QFont::Normal)
{
    QFont font = base;
    font.setPointSizeF(points * 0.75 + 1); // the reference sizes are points of a denser screen
    font.setWeight(weight);
    return font;
}

QLabel *secondaryLabel(const QString &text, const QFont &font, QWidget *parent)
{
    QLabel *label = PlainText::label(text, parent);
    label->setFont(font);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

QColor flagColor(FlagColor color)
{
    switch (color) {
    case FlagColor::red:
        return QColor(Qt::red);
    case FlagColor::orange:
        return QColor(0xff, 0x95, 0x00);
    case FlagColor::yellow:
        return QColor(0xff, 0xcc, 0x00);
    case FlagColor::green:
        return QColor(Qt::darkGreen);
    case FlagColor::blue:
        return QColor(Qt::blue);
    case FlagColor::purple:
        return QColor(0xaf, 0x52, 0xde);
    case FlagColor::gray:
        break;
    }
    return QColor(Qt::gray);
}

// A row that shows its items at their natural sizes when there is room, but asks for no width of its
// own: in a narrow pane it gives way, its items cut at its trailing edge, rather than widening the
// header past the pane, which would cut the date and the "Details" button instead.
class YieldingRow final : public QWidget {
public:
    explicit YieldingRow(QWidget *parent)
        : QWidget(parent)
        , m_layout(new QHBoxLayout(this))
    {
        m_layout->setContentsMargins(0, 0, 0, 0);
    }
    QHBoxLayout *row() const { return m_layout; }
    // Only the width is given up: the height still comes from the contents, so the row keeps its
    // line height.
    QSize minimumSizeHint() const override { return QSize(0, QWidget::minimumSizeHint().height()); }

private:
    QHBoxLayout *m_layout;
};

} // namespace

// The item is read once here and not kept, so showing another message takes a new header. The pane
// is kept by reference and must outlive this widget, since later clicks and refresh() use it.
MessageHeader::MessageHeader(ReadingPanePresenter &pane, const MessageItem &item, QWidget *parent)
    : QFrame(parent)
    , m_pane(pane)
{
    setObjectName(QStringLiteral("messageHeader"));
    // A child widget does not paint its own background by default, so without this the role set
    // next would have no visible effect.
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    const MessageHeaderPresenter header(item.email);
    MailModel &model = pane.model();
    const QFont base = font();

    auto *block = new QHBoxLayout(this);
    block->setContentsMargins(18, 14, 18, 12);
    block->setSpacing(10);
    auto *avatar = new Avatar(model.preferences(), header.sender(), 32, std::nullopt, this);
    block->addWidget(avatar, 0, Qt::AlignTop);
    auto *column = new QVBoxLayout;
    column->setSpacing(2);
    block->addLayout(column, 1);

    auto *senderLine = new QHBoxLayout;
    senderLine->setSpacing(0);
    // The sender and the mark give way in a narrow pane; the date keeps its natural size.
    auto *sender = new YieldingRow(this);
    sender->row()->setSpacing(6);
    senderLine->addWidget(sender);
    const QFont senderFont = sized(base, 13, QFont::DemiBold);
    if (const std::optional<EmailAddress> from = header.sender()) {
        sender->row()->addWidget(new AddressChip(model, *from, true, item.accountId, senderFont, sender));
    } else {
        auto *unknown = new QLabel(MessageHeaderPresenter::unknownSender(), sender);
        unknown->setFont(senderFont);
        sender->row()->addWidget(unknown);
    }
    const MessageHeaderPresenter::Mark mark = header.mark();
    if (mark.kind != MessageHeaderPresenter::Mark::none) {
        auto *markLabel = new QLabel(sender);
        const bool completed = mark.kind == MessageHeaderPresenter::Mark::completed;
        const QIcon icon
            = SymbolIcons::icon(completed ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("flag.fill"));
        QPixmap picture = icon.pixmap(12, 12);
        // Tinted with the mark's colour: green for completed, the flag's own otherwise.
        QPainter tint(&picture);
        // SourceIn keeps the alpha of the picture and takes the colour from the fill, so the shape
        // stays and only its colour changes.
        tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
        // mark() supplies a colour whenever the kind is flag, and the completed branch does not
        // read one, so the dereference has a value.
        tint.fillRect(picture.rect(), completed ? QColor(Qt::darkGreen) : flagColor(*mark.color));
        tint.end();
        markLabel->setPixmap(picture);
        markLabel->setObjectName(completed ? QStringLiteral("completedMark") : QStringLiteral("flagMark"));
        sender->row()->addWidget(markLabel);
    }
    senderLine->addStretch(1);
    // The stretch above takes the spare width and pushes the date to the trailing edge; once it
    // has shrunk to nothing, these 8 pixels still keep the sender and the date apart.
    senderLine->addSpacing(8);
    auto *date = secondaryLabel(header.dateText(MailDate::shared()), sized(base, 11), this);
    date->setObjectName(QStringLiteral("date"));
    senderLine->addWidget(date);
    column->addLayout(senderLine);

    QLabel *subject = PlainText::label(header.subject(), this);
    subject->setObjectName(QStringLiteral("subject"));
    subject->setFont(sized(base, 14, QFont::DemiBold));
    subject->setWordWrap(true);
    subject->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Room for two lines; longer subjects are cut. The font has to be set first because the limit
    // comes from its metrics: a line spacing of 18 gives 18 * 2 + 2 = 38 pixels.
    subject->setMaximumHeight(subject->fontMetrics().lineSpacing() * 2 + 2);
    column->addWidget(subject);

    auto *summary = new QHBoxLayout;
    summary->setSpacing(4);
    const QFont small = sized(base, 11);
    // The recipients give way in a narrow pane; "Details" stays in sight.
    auto *recipients = new YieldingRow(this);
    recipients->row()->setSpacing(4);
    summary->addWidget(recipients);
    QHBoxLayout *toRow = recipients->row();
    toRow->addWidget(secondaryLabel(QStringLiteral("to:"), small, recipients));
    for (const EmailAddress &address : header.toChips())
        toRow->addWidget(new AddressChip(model, address, false, item.accountId, small, recipients));
    // Seven recipients give four chips and "+3"; an empty list gives no chip and no count, only
    // the text added below.
    if (!header.overflowText().isEmpty())
        toRow->addWidget(secondaryLabel(header.overflowText(), small, recipients));
    if (!header.emptyToText().isEmpty())
        toRow->addWidget(secondaryLabel(header.emptyToText(), small, recipients));
    m_details = new QToolButton(this);
    m_details->setAutoRaise(true);
    m_details->setFont(small);
    m_details->setCursor(Qt::PointingHandCursor);
    m_details->setStyleSheet(QStringLiteral("QToolButton { border: none; color: palette(link); padding: 0px; }"));
    // The click only changes the pane's state; the title and the rows follow when refresh() runs.
    connect(m_details, &QToolButton::clicked, this, [this] { m_pane.setShowDetails(!m_pane.showDetails()); });
    summary->addWidget(m_details);
    summary->addStretch(1);
    column->addLayout(summary);

    m_rows = new QWidget(this);
    auto *grid = new QGridLayout(m_rows);
    grid->setContentsMargins(0, 4, 0, 0);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(3);
    int row = 0;
    for (const MessageHeaderPresenter::DetailRow &detail : header.detailRows()) {
        auto *label = secondaryLabel(detail.label + QLatin1Char(':'), sized(base, 11, QFont::Medium), m_rows);
        label->setAlignment(Qt::AlignRight | Qt::AlignTop);
        label->setFixedWidth(58);
        auto *value = secondaryLabel(detail.value, small, m_rows);
        value->setWordWrap(true);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        grid->addWidget(label, row, 0);
        grid->addWidget(value, row, 1);
        ++row;
    }
    grid->setColumnStretch(1, 1);
    column->addWidget(m_rows);
    // Has to come last: it needs both the button and the rows, and gives the button its first
    // title.
    refresh();
}

void MessageHeader::refresh()
{
    m_details->setText(MessageHeaderPresenter::detailsTitle(m_pane.showDetails()));
    m_rows->setVisible(m_pane.showDetails());
}

} // namespace ostrel
