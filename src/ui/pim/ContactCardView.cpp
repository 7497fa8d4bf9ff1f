/*
 * Shows one contact in a scroll area, building a fresh widget tree whenever a different contact
 * arrives. setContact() drops repeats and calls rebuild(), which takes its texts from
 * ContactCardContent, lays them out and fills m_links; colourLinks() then writes the link texts,
 * and does so again when the palette changes. Clicks leave through the onEdit and onCompose
 * callbacks. The editable state is kept apart from the contact, so that it carries over to the
 * next card.
 */
#include "ui/pim/ContactCardView.h"

#include "ui/pim/ContactAvatar.h"
#include "ui/pim/ContactsPresenter.h"
#include "ui/pim/PimStyle.h"

#include <QtCore/QEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace ostrel {

namespace {

class AvatarView final : public QWidget {
public:
    AvatarView(std::optional<EmailAddress> address, int size, QWidget *parent)
        : QWidget(parent)
        , m_address(std::move(address))
    {
        setFixedSize(size, size);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        ContactAvatar::paint(painter, QRectF(rect()), m_address);
    }

private:
    std::optional<EmailAddress> m_address;
};

} // namespace

ContactCardView::ContactCardView(QWidget *parent)
    : QScrollArea(parent)
{
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    // The bar shows when the card is taller than the pane (a long note), and only then.
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

void ContactCardView::changeEvent(QEvent *event)
{
    QScrollArea::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        colourLinks();
}

void ContactCardView::colourLinks()
{
    // A link takes its colour when its text is read: the colour is written into the text, so that a new
    // palette (light to dark) gives a new text, read again.
    const QString colour = palette().color(QPalette::Link).name();
    // The address goes into rich text, so it has to be escaped: "a<b" would otherwise be read as
    // the start of a tag. A label that has been deleted reads as null and is skipped.
    for (const auto &[link, value] : std::as_const(m_links))
        if (link)
            link->setText(QStringLiteral("<a href=\"#\" style=\"color:%1\">%2</a>").arg(colour, value.toHtmlEscaped()));
}

void ContactCardView::setContact(const MailContact &contact)
{
    // Without m_hasContact, a first contact equal to the default-constructed one would count as
    // already shown and no card would be built.
    if (m_hasContact && contact == m_contact)
        return;
    m_contact = contact;
    m_hasContact = true;
    rebuild();
}

void ContactCardView::setEditable(bool editable)
{
    m_editable = editable;
    if (m_edit)
        m_edit->setEnabled(editable);
}

void ContactCardView::rebuild()
{
    const ContactCardContent card = ContactCardContent::of(m_contact);
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);

    auto *header = new QHBoxLayout;
    header->setSpacing(12);
    header->addWidget(new AvatarView(m_contact.emailAddress(), 56, body), 0, Qt::AlignVCenter);
    auto *names = new QVBoxLayout;
    names->setSpacing(2);
    auto *name = pim::label(card.name, 20, QFont::DemiBold, false, body);
    name->setTextInteractionFlags(Qt::TextSelectableByMouse);
    names->addWidget(name);
    if (!card.nickname.isEmpty())
        names->addWidget(pim::label(card.nickname, 12, QFont::Normal, true, body));
    if (!card.subtitle.isEmpty())
        names->addWidget(pim::label(card.subtitle, 12, QFont::Normal, true, body));
    header->addLayout(names, 1);
    auto *edit = new QPushButton(QStringLiteral("Edit"), body);
    edit->setObjectName(QStringLiteral("editContact"));
    edit->setEnabled(m_editable);
    m_edit = edit;
    // The callback is looked up at the click, so it may be set or replaced after the card was
    // built.
    connect(edit, &QPushButton::clicked, this, [this] {
        if (onEdit)
            onEdit();
    });
    header->addWidget(edit, 0, Qt::AlignVCenter);
    column->addLayout(header);

    auto *fields = new QGridLayout;
    fields->setHorizontalSpacing(10);
    fields->setVerticalSpacing(16);
    fields->setColumnMinimumWidth(0, 66);
    fields->setColumnStretch(1, 1);
    int row = 0;
    // Adds one caption and value pair and moves on to the next row. The row counter is captured by
    // reference, so addresses, phones and note follow each other without gaps. Baseline alignment
    // keeps the size 11 caption level with the size 13 value.
    const auto addField = [&](const QString &label, QLabel *content) {
        auto *caption = pim::label(label, 11, QFont::Normal, true, body);
        caption->setAlignment(Qt::AlignRight | Qt::AlignTop);
        caption->setFixedWidth(66);
        content->setFont(pim::font(13));
        fields->addWidget(caption, row, 0, Qt::AlignRight | Qt::AlignBaseline);
        fields->addWidget(content, row, 1, Qt::AlignLeft | Qt::AlignBaseline);
        ++row;
    };
    // The old labels live until setWidget() below, so their entries must go here or colourLinks()
    // would still work on them.
    m_links.clear();
    for (const auto &email : card.emails) {
        auto *link = new QLabel(body);
        link->setTextFormat(Qt::RichText);
        m_links.append({ link, email.value });
        const QString value = email.value;
        connect(link, &QLabel::linkActivated, this, [this, value] {
            if (onCompose)
                onCompose(ContactCardContent::composeAddress(m_contact, value));
        });
        addField(email.label, link);
    }
    for (const auto &phone : card.phones) {
        auto *text = new QLabel(phone.value, body);
        // Plain text keeps a value that happens to contain tags from being rendered as markup.
        text->setTextFormat(Qt::PlainText);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        addField(phone.label, text);
    }
    if (!card.note.isEmpty()) {
        auto *note = new QLabel(card.note, body);
        note->setTextFormat(Qt::PlainText);
        note->setWordWrap(true);
        note->setTextInteractionFlags(Qt::TextSelectableByMouse);
        addField(QStringLiteral("note"), note);
        // A wrapped note can have many lines, so it is pinned to the top. This replaces the
        // alignment addField() has just set and must come after it.
        fields->setAlignment(note, Qt::AlignLeft | Qt::AlignTop);
    }
    column->addLayout(fields);
    column->addStretch(1);
    // The links have no text until this call, which needs m_links to be complete.
    colourLinks();
    setWidget(body); // deletes the card shown before
    m_body = body;
}

} // namespace ostrel
