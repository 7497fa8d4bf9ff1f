/*
 * Shows one account's details in a form that refresh() empties and fills anew, inside a header,
 * scroll area and button row built once. A change to the model's account list makes watchAccount()
 * subscribe to whatever account now has the id, and then refreshes; a change in that account
 * refreshes directly. The texts come from AccountInfo, which has fallbacks, so the sheet can stay
 * open after its account is gone.
 */
#include "ui/main/AccountInfoSheet.h"

#include "app/LaterDeletion.h"
#include "model/MailModel.h"
#include "ui/main/FlagImages.h"
#include "ui/main/SystemColors.h"

#include <QtGui/QFontDatabase>
#include <QtGui/QPainter>
#include <QtGui/QTextDocument>
#include <QtWidgets/QFrame>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QTextEdit>
#include <QtWidgets/QVBoxLayout>

#include <cmath>
#include <memory>

namespace ostrel {

namespace {

// Takes the font by value, so the caller's own font keeps its size.
QFont sized(QFont font, qreal points)
{
    font.setPointSizeF(points);
    return font;
}

QLabel *secondary(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    // Names from a server are shown letter for letter; by default a label would render text that
    // looks like HTML.
    label->setTextFormat(Qt::PlainText);
    // A palette role instead of a fixed colour lets the label follow a switch between light and
    // dark.
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

// A value that can be selected and copied, wrapping anywhere when it has no spaces (long server
// addresses, account ids), its lines aligned to the trailing edge.
class Value : public QTextEdit {
public:
    Value(const QString &text, const QFont &font, QWidget *parent)
        : QTextEdit(parent)
    {
        setReadOnly(true);
        setFrameShape(QFrame::NoFrame);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        setFont(font);
        // The default margin would push the text below the top of the label beside it.
        document()->setDocumentMargin(0);
        setPlainText(text);
        // The option is replaced as a whole, so the current one is read, changed and put back to
        // keep its other settings.
        QTextOption option = document()->defaultTextOption();
        option.setAlignment(Qt::AlignRight);
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        document()->setDefaultTextOption(option);
        // Leaves the viewport unfilled, so that the group box shows behind the text.
        viewport()->setAutoFillBackground(false);
        setAttribute(Qt::WA_TranslucentBackground);
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        // Measures a clone, because setting a width on the live document would lay out the visible
        // text again in the middle of a size query.
        std::unique_ptr<QTextDocument> copy(document()->clone());
        copy->setTextWidth(width);
        // Rounded up, as a height of 28.4 cut to 28 could clip the last line; it becomes 29.
        return int(std::ceil(copy->size().height()));
    }
    // The height at a nominal width of 200; at other widths the layout can ask heightForWidth().
    QSize sizeHint() const override { return { 200, heightForWidth(200) }; }
    QSize minimumSizeHint() const override { return { 40, fontMetrics().height() }; }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QTextEdit::resizeEvent(event);
        // A new width can change the number of wrapped lines, so the layout is told to ask for the
        // height again.
        updateGeometry();
    }
};

// A one-pixel line between the form and the buttons, a little darker or lighter than the window.
class FormDivider : public QWidget {
public:
    explicit FormDivider(QWidget *parent)
        : QWidget(parent)
    {
        setFixedHeight(1);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // Moves 15% of the way from the window colour to the text colour. With a white window and
        // black text each channel is 1 * 0.85 + 0 * 0.15 = 0.85, a light grey; with the two
        // swapped it is 0.15, a dark grey.
        const QColor back = palette().color(QPalette::Window), fore = palette().color(QPalette::WindowText);
        QPainter(this).fillRect(rect(),
            QColor::fromRgbF(back.redF() * 0.85 + fore.redF() * 0.15, back.greenF() * 0.85 + fore.greenF() * 0.15,
                back.blueF() * 0.85 + fore.blueF() * 0.15));
    }
};

} // namespace

AccountInfoSheet::AccountInfoSheet(MailModel &model, QUuid accountId, std::function<void()> onFinish, QWidget *parent)
    : SheetDialog(std::move(onFinish), parent)
    , m_model(model)
    , m_accountId(accountId)
{
    // The size is fixed, so a long list of capabilities scrolls instead of making the sheet grow.
    setFixedSize(460, 520);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(20, 20, 20, 12);
    header->setSpacing(12);
    auto *image = new QLabel(this);
    image->setPixmap(
        FlagImages::toolbarImage(QStringLiteral("at.circle.fill"), SystemColors::accent(palette()), 28).pixmap(36, 36));
    header->addWidget(image);
    auto *names = new QVBoxLayout;
    names->setSpacing(2);
    // The title and the user name start empty; refresh() sets them at the end of the constructor.
    m_title = titleLabel(QString());
    m_username = secondary(QString(), this);
    m_username->setObjectName(QStringLiteral("username"));
    m_username->setFont(sized(m_username->font(), 11));
    names->addWidget(m_title);
    names->addWidget(m_username);
    header->addLayout(names, 1);
    layout->addLayout(header);

    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // This widget and its layout last as long as the sheet. A refresh replaces what is in them, so
    // the scroll area keeps the same widget.
    m_form = new QWidget(scroll);
    m_formLayout = new QVBoxLayout(m_form);
    m_formLayout->setContentsMargins(16, 4, 16, 12);
    scroll->setWidget(m_form);
    layout->addWidget(scroll, 1);

    layout->addWidget(new FormDivider(this));
    auto *row = new QHBoxLayout;
    row->setContentsMargins(16, 16, 16, 16);
    row->addStretch(1);
    auto *done = new QPushButton(QStringLiteral("Done"), this);
    done->setObjectName(QStringLiteral("done"));
    done->setDefault(true);
    connect(done, &QPushButton::clicked, this, &SheetDialog::finish);
    row->addWidget(done);
    layout->addLayout(row);

    // The account under the id may have been replaced or removed, so the subscription is renewed
    // before the form is filled again.
    connect(&model, &MailModel::changed, this, [this](MailModel::Property property) {
        if (property == MailModel::Property::accounts) {
            watchAccount();
            refresh();
        }
    });
    watchAccount();
    refresh();
}

void AccountInfoSheet::watchAccount()
{
    // Drops the earlier subscription first; otherwise each change of the account list would add
    // one more, and a single account change would rebuild the form several times. On the first
    // call the handle is still empty and this does nothing.
    disconnect(m_accountWatch);
    // The connection does not keep the account alive, and Qt ends it when either the account or
    // the sheet is destroyed. With no account under the id nothing is watched until the list
    // changes again.
    if (const MailModel::AccountPointer account = m_model.account(m_accountId))
        m_accountWatch = connect(account.get(), &MailAccount::changed, this, [this] { refresh(); });
}

void AccountInfoSheet::refresh()
{
    const AccountInfo info(m_model, m_accountId);
    m_title->setText(info.title());
    setWindowTitle(info.title());
    m_username->setText(info.username());

    // The old boxes and the closing stretch have to go first, or each refresh would add another
    // set below them.
    LaterDeletion::clear(m_formLayout);
    const QFont rowFont = sized(font(), 12);
    // Adds a titled box to the form and returns the layout for its rows. That layout's
    // parentWidget() is the box, which the code below uses as the parent of the row's widgets.
    auto section = [this](const QString &title) {
        auto *box = new QGroupBox(title, m_form);
        auto *rows = new QVBoxLayout(box);
        m_formLayout->addWidget(box);
        return rows;
    };
    for (const AccountInfo::Section &part : info.sections()) {
        QVBoxLayout *rows = section(part.title);
        for (const AccountInfo::Row &line : part.rows) {
            auto *row = new QHBoxLayout;
            auto *label = secondary(line.label, rows->parentWidget());
            label->setFont(rowFont);
            label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            auto *value = new Value(line.value, rowFont, rows->parentWidget());
            // Named after its label, so the value in the "Server" row can be looked up as
            // "Server".
            value->setObjectName(line.label);
            // Aligned to the top, the label stays beside the first line when the value wraps over
            // several; the value's stretch of 1 gives it the spare width.
            row->addWidget(label, 0, Qt::AlignTop);
            row->addWidget(value, 1);
            rows->addLayout(row);
        }
    }
    // The box is added even when there are no capabilities, and then holds no rows.
    QVBoxLayout *capabilities = section(QStringLiteral("Capabilities"));
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(11);
    for (const QString &name : info.capabilities()) {
        auto *line = secondary(name, capabilities->parentWidget());
        line->setFont(mono);
        line->setTextInteractionFlags(Qt::TextSelectableByMouse);
        capabilities->addWidget(line);
    }
    // Takes the height left over, so that a short form stays at the top instead of having its
    // boxes stretched.
    m_formLayout->addStretch(1);
}

} // namespace ostrel
