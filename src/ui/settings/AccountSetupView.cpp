/*
 * Builds the account dialog's widgets once and afterwards keeps them in step with an
 * AccountSetupForm, which holds the values and makes the decisions. Typing goes from a line edit
 * to a form setter; the form emits changed(), and refresh() writes the form's state back over the
 * widgets. Test, Save, Cancel and Escape are passed to the form as well, and its onFinished
 * callback tells the opener, hides the dialog and schedules its deletion. The constructor has to
 * create the widgets before the first refresh(), because refresh() uses them without checking for
 * null. The file-local helpers lay out sections as two-column grids whose rows can be hidden one
 * by one.
 */
#include "ui/settings/AccountSetupView.h"

#include "app/SymbolIcons.h"
#include "model/MailModel.h"
#include "ui/settings/SettingsForm.h"

#include <QtGui/QClipboard>
#include <QtGui/QFontDatabase>
#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFrame>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

namespace ostrel {

namespace {

using Server = AccountSetupForm::Server;
using Kind = AccountSetupForm::Outcome::Kind;

// The position in this list is also the index in the encryption boxes: serverRow() adds the items
// in this order, the activated handler turns an index back with at(), and refresh() finds it with
// indexOf(). Index 1, for example, is STARTTLS in both directions.
const QList<TLSSecurity> securities { TLSSecurity::tls, TLSSecurity::startTLS, TLSSecurity::plaintext };

// Shared by the banner symbol and the plaintext warning, so that a warning has the same orange in
// both places.
QColor outcomeColour(Kind kind)
{
    switch (kind) {
    case Kind::success:
        return QColor(0x2e, 0xa0, 0x43); // green
    case Kind::warning:
        return QColor(0xf0, 0x8c, 0x00); // orange
    case Kind::failure:
        return QColor(0xe0, 0x1b, 0x24); // red
    }
    // The cases above cover each Kind; a value outside the enumeration would get an invalid
    // colour.
    return {};
}

// A text that keeps the cursor where it is when the form hands back what the field already shows.
void setText(QLineEdit *field, const QString &text)
{
    // QLineEdit::setText() moves the cursor to the end and drops the selection and the undo
    // history. refresh() runs after each keystroke, so without the comparison typing in the middle
    // of a text would throw the cursor to its end.
    if (field->text() != text)
        field->setText(text);
}

// The rows of a section: a right-aligned label beside its field, or a note across both columns. A grid
// and not a form layout: the form layout keeps one set of row heights for two widths it caches, and
// then places rows of wrapped notes with the heights of the other width, cutting the note's last line.
// The grid counts one row while it is still empty.
int nextRow(const QGridLayout *rows)
{
    // The first row lands in row 0. With it in place rowCount() is 1, so the second lands in row
    // 1. Hidden rows still count, so a row keeps its number when others are shown or hidden.
    return rows->count() == 0 ? 0 : rows->rowCount();
}

void addRow(QGridLayout *rows, QWidget *row)
{
    // One row high and two columns wide, so a wrapped note uses the full width of the box.
    rows->addWidget(row, nextRow(rows), 0, 1, 2);
}

void addRow(QGridLayout *rows, const QString &label, QWidget *field)
{
    // Read once, before the label goes in: the label itself raises rowCount(), and asking again
    // for the field would put it one row below its label.
    const int row = nextRow(rows);
    auto *name = new QLabel(label, rows->parentWidget());
    name->setBuddy(field);
    rows->addWidget(name, row, 0, Qt::AlignRight | Qt::AlignVCenter);
    // Fields that can grow fill the row, the others keep their size.
    const bool grows = field->sizePolicy().horizontalPolicy() & QSizePolicy::ExpandFlag;
    // An empty alignment lets the widget fill its cell. Line edits have an expanding policy and do
    // so; the plain QWidget containers used for the protocol buttons and for port and encryption
    // do not, and sit at the left at their preferred size.
    rows->addWidget(field, row, 1, grows ? Qt::Alignment() : Qt::AlignLeft | Qt::AlignVCenter);
}

// Shows or hides the row of `widget` with its label; a hidden row takes no room and no spacing.
void setRowVisible(QGridLayout *rows, QWidget *widget, bool visible)
{
    // Finds only widgets added to this grid directly. One nested in a container, such as the port
    // edit inside its row, gives -1 and the call does nothing; pass the container instead.
    const int index = rows->indexOf(widget);
    if (index < 0)
        return;
    int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
    rows->getItemPosition(index, &row, &column, &rowSpan, &columnSpan);
    // Going through the columns catches the label beside a field. A note that spans both columns
    // is found twice, which does no harm because the same visibility is set again.
    for (int c = 0; c < rows->columnCount(); ++c)
        if (QLayoutItem *item = rows->itemAtPosition(row, c); item && item->widget())
            item->widget()->setVisible(visible);
}

// Returns the outer widget, which goes into the dialog's column, and hands back through `rows` the
// grid inside the framed box. The header sits above the box in the outer layout, and a caller can
// add text below the box through the returned widget's layout(). An empty header adds no label.
QWidget *section(QWidget *parent, const QString &header, QGridLayout *&rows)
{
    auto *widget = new QWidget(parent);
    auto *layout = new QVBoxLayout(widget);
    layout->setContentsMargins(20, 6, 20, 6);
    layout->setSpacing(4);
    if (!header.isEmpty()) {
        auto *title = new QLabel(header, widget);
        QFont font = title->font();
        font.setBold(true);
        title->setFont(font);
        layout->addWidget(title);
    }
    auto *box = new QFrame(widget);
    box->setFrameShape(QFrame::StyledPanel);
    box->setAutoFillBackground(true);
    box->setBackgroundRole(QPalette::Base);
    rows = new QGridLayout(box);
    rows->setContentsMargins(12, 10, 12, 10);
    rows->setVerticalSpacing(6);
    // The field column takes the spare width; the label column stays as wide as its longest label.
    rows->setColumnStretch(1, 1);
    layout->addWidget(box);
    return widget;
}

// The caller decides when the label shows; refresh() ties it to the encryption chosen for its
// server.
QLabel *warningLabel(QWidget *parent)
{
    auto *label = new QLabel(QStringLiteral("⚠ ") + AccountSetupForm::plaintextWarning, parent);
    label->setFont(SettingsForm::smallFont(label->font()));
    label->setWordWrap(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, outcomeColour(Kind::warning));
    label->setPalette(palette);
    return label;
}

} // namespace

// Draws the symbol in code: a disc with a tick for success, a triangle with an exclamation mark
// for a warning, an octagon with a cross for a failure. `size` is in logical pixels.
QPixmap AccountSetupView::outcomeSymbol(Kind kind, int size, qreal devicePixelRatio)
{
    // The pixmap is allocated in device pixels and then told its ratio, so the painter works in
    // logical units. Size 16 at ratio 2 gives 32 by 32 real pixels, still drawn with coordinates
    // from 0 to 16.
    QPixmap pixmap(QSize(size, size) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    // A new pixmap has undefined content; without this the corners around the shape could show
    // garbage.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(outcomeColour(kind));
    // Inset by half a unit on each side, so the smoothed edge is not cut off at the border: size
    // 16 draws from 0.5 to 15.5.
    const QRectF r(0.5, 0.5, size - 1, size - 1);
    QPainterPath shape;
    if (kind == Kind::success) {
        shape.addEllipse(r);
    } else if (kind == Kind::warning) {
        shape.moveTo(r.center().x(), r.top());
        shape.lineTo(r.right(), r.bottom());
        shape.lineTo(r.left(), r.bottom());
        shape.closeSubpath();
    } else {
        // Cutting 0.29 of the width off each corner gives a nearly regular octagon. At size 16 the
        // width is 15 and c is 4.35, which leaves straight sides of 6.3 and slanted ones of about
        // 6.15.
        const qreal c = r.width() * 0.29;
        shape.moveTo(r.left() + c, r.top());
        shape.lineTo(r.right() - c, r.top());
        shape.lineTo(r.right(), r.top() + c);
        shape.lineTo(r.right(), r.bottom() - c);
        shape.lineTo(r.right() - c, r.bottom());
        shape.lineTo(r.left() + c, r.bottom());
        shape.lineTo(r.left(), r.bottom() - c);
        shape.lineTo(r.left(), r.top() + c);
        shape.closeSubpath();
    }
    painter.drawPath(shape);
    // An eighth of the size, but at least 1.5 so that small symbols stay readable: size 16 gives a
    // stroke of 2, and sizes below 12 get the minimum.
    QPen mark(Qt::white, qMax(1.5, size / 8.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(mark);
    const qreal s = size;
    if (kind == Kind::success) {
        painter.drawPolyline(
            QPolygonF { QPointF(s * 0.28, s * 0.52), QPointF(s * 0.44, s * 0.68), QPointF(s * 0.72, s * 0.34) });
    } else if (kind == Kind::warning) {
        painter.drawLine(QPointF(s / 2, s * 0.38), QPointF(s / 2, s * 0.66));
        // The round cap turns this single point into a dot as wide as the stroke.
        painter.drawPoint(QPointF(s / 2, s * 0.8));
    } else {
        painter.drawLine(QPointF(s * 0.34, s * 0.34), QPointF(s * 0.66, s * 0.66));
        painter.drawLine(QPointF(s * 0.66, s * 0.34), QPointF(s * 0.34, s * 0.66));
    }
    return pixmap;
}

// Returns at once, without waiting for the user; the end is reported through `onFinished`, after
// Cancel as well as after a successful save. The dialog deletes itself afterwards, so a caller
// that keeps the pointer needs a QPointer or must drop it in the callback.
AccountSetupView *AccountSetupView::open(
    MailModel &model, std::optional<QUuid> editing, QWidget *parent, std::function<void()> onFinished)
{
    auto *view = new AccountSetupView(model, std::move(editing), std::move(onFinished), parent);
    view->setAttribute(Qt::WA_DeleteOnClose);
    // Has to be set before show(), as a visible window does not take up a new modality. Window
    // modality blocks the parent's window; with no parent there would be nothing to block, so the
    // whole application is blocked instead.
    view->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    view->show();
    return view;
}

// The form is created first, because the widgets below take texts from it, and as a child of the
// dialog, so it goes away with it. A test or save still running then notices through its own
// guarded pointer.
AccountSetupView::AccountSetupView(
    MailModel &model, std::optional<QUuid> editing, std::function<void()> onFinished, QWidget *parent)
    : QDialog(parent)
    , m_form(new AccountSetupForm(model, std::move(editing), this))
    , m_onFinished(std::move(onFinished))
{
    // Only the width is fixed. The height is set by the queued resize at the end of refresh(),
    // since rows and sections come and go.
    setFixedWidth(480);
    setWindowTitle(m_form->title());
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Header.
    auto *header = new QWidget(this);
    auto *headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(20, 20, 20, 4);
    headerLayout->setSpacing(12);
    auto *symbol = new QLabel(header);
    symbol->setPixmap(SettingsForm::symbol(QStringLiteral("envelope.badge.shield.half.filled"), QSize(32, 32),
        palette().color(QPalette::Highlight), devicePixelRatioF()));
    headerLayout->addWidget(symbol);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    m_title = new QLabel(header);
    m_title->setTextFormat(Qt::PlainText);
    QFont titleFont = m_title->font();
    // Scales the system font by 15/13 and not to a fixed size, so the title follows the user's
    // font setting: 13 points become 15, 10 become about 11.5.
    titleFont.setPointSizeF(titleFont.pointSizeF() * 15.0 / 13.0);
    titleFont.setWeight(QFont::DemiBold);
    m_title->setFont(titleFont);
    m_subtitle = SettingsForm::caption(QString(), header);
    titles->addWidget(m_title);
    titles->addWidget(m_subtitle);
    headerLayout->addLayout(titles, 1);
    column->addWidget(header);

    // Protocol.
    QGridLayout *protocolRows = nullptr;
    column->addWidget(section(this, {}, protocolRows));
    m_jmap = new QPushButton(MailProtocol(MailProtocol::jmap).label(), this);
    m_imap = new QPushButton(MailProtocol(MailProtocol::imap).label(), this);
    // A button group is exclusive by default, so checking one protocol unchecks the other.
    auto *segments = new QButtonGroup(this);
    auto *segmentRow = new QWidget(this);
    auto *segmentLayout = new QHBoxLayout(segmentRow);
    segmentLayout->setContentsMargins(0, 0, 0, 0);
    segmentLayout->setSpacing(0);
    for (QPushButton *button : { m_jmap, m_imap }) {
        button->setCheckable(true);
        // Push buttons in a dialog are auto-default unless told otherwise, and Enter would then
        // press the focused one instead of Save. The other push buttons below are treated the same
        // way.
        button->setAutoDefault(false);
        segments->addButton(button);
        segmentLayout->addWidget(button);
    }
    addRow(protocolRows, QStringLiteral("Protocol"), segmentRow);
    m_summary = SettingsForm::caption(QString(), this);
    addRow(protocolRows, m_summary);

    // The account's fields.
    auto *fieldsSection = section(this, {}, m_fields);
    column->addWidget(fieldsSection);
    m_server = new QLineEdit(this);
    m_server->setPlaceholderText(QStringLiteral("mail.example.com"));
    m_server->setInputMethodHints(Qt::ImhUrlCharactersOnly | Qt::ImhNoPredictiveText);
    addRow(m_fields, QStringLiteral("Server"), m_server);
    m_username = new QLineEdit(this);
    m_username->setPlaceholderText(QStringLiteral("you@example.com"));
    m_username->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoPredictiveText);
    addRow(m_fields, QStringLiteral("Email Address"), m_username);
    // Asked for only when the sign-in name above is no address.
    m_emailAddress = new QLineEdit(this);
    m_emailAddress->setPlaceholderText(QStringLiteral("name@example.com"));
    m_emailAddress->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoPredictiveText);
    addRow(m_fields, QStringLiteral("Send From"), m_emailAddress);
    m_emailAddressNote = SettingsForm::caption(AccountSetupForm::emailAddressNote, this);
    addRow(m_fields, m_emailAddressNote);
    m_password = new QLineEdit(this);
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    addRow(m_fields, QStringLiteral("Password"), m_password);
    m_senderName = new QLineEdit(this);
    m_senderName->setPlaceholderText(QStringLiteral("Alex Example"));
    addRow(m_fields, QStringLiteral("Display Name"), m_senderName);
    m_senderNote
        = SettingsForm::caption(QStringLiteral("The name people see in the From line when you write to them."), this);
    addRow(m_fields, m_senderNote);
    m_displayName = new QLineEdit(this);
    m_displayName->setPlaceholderText(QStringLiteral("Personal"));
    addRow(m_fields, QStringLiteral("Description"), m_displayName);
    addRow(m_fields,
        SettingsForm::caption(QStringLiteral("What this account is called in Ostrel. Only you see it."), this));
    m_fieldsFooter = SettingsForm::caption(QString(), this);
    // Goes into the section's outer layout and so appears below the framed box, not as a row in
    // it.
    fieldsSection->layout()->addWidget(m_fieldsFooter);

    // The two servers of an IMAP account.
    QGridLayout *imapRows = nullptr;
    m_imapSection = section(this, QStringLiteral("Incoming mail (IMAP)"), imapRows);
    m_imapRow = serverRow(imapRows, Server::imap, QStringLiteral("imap.example.com"));
    column->addWidget(m_imapSection);
    QGridLayout *smtpRows = nullptr;
    m_smtpSection = section(this, QStringLiteral("Outgoing mail (SMTP)"), smtpRows);
    m_smtpRow = serverRow(smtpRows, Server::smtp, QStringLiteral("smtp.example.com"));
    m_smtpUsername = new QLineEdit(this);
    m_smtpUsername->setInputMethodHints(Qt::ImhNoPredictiveText);
    addRow(smtpRows, QStringLiteral("Username"), m_smtpUsername);
    column->addWidget(m_smtpSection);

    // The result banner.
    m_banner = new QWidget(this);
    auto *bannerLayout = new QHBoxLayout(m_banner);
    bannerLayout->setContentsMargins(20, 6, 20, 10);
    bannerLayout->setSpacing(8);
    m_bannerSymbol = new QLabel(m_banner);
    m_bannerSymbol->setAlignment(Qt::AlignTop);
    m_bannerText = new QLabel(m_banner);
    m_bannerText->setFont(SettingsForm::smallFont(m_bannerText->font()));
    m_bannerText->setWordWrap(true);
    // Messages can carry error text from elsewhere; as plain text, anything in them that looks
    // like markup is shown literally.
    m_bannerText->setTextFormat(Qt::PlainText);
    m_bannerText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    bannerLayout->addWidget(m_bannerSymbol, 0, Qt::AlignTop);
    bannerLayout->addWidget(m_bannerText, 1);
    column->addWidget(m_banner);

    // The session response.
    m_sessionSection = new QWidget(this);
    auto *sessionLayout = new QVBoxLayout(m_sessionSection);
    sessionLayout->setContentsMargins(20, 0, 20, 12);
    sessionLayout->setSpacing(6);
    m_sessionToggle = new QToolButton(m_sessionSection);
    m_sessionToggle->setText(QStringLiteral("Session response"));
    m_sessionToggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_sessionToggle->setAutoRaise(true);
    m_sessionToggle->setCheckable(true);
    QFont toggleFont = SettingsForm::smallFont(m_sessionToggle->font());
    toggleFont.setWeight(QFont::Medium);
    m_sessionToggle->setFont(toggleFont);
    sessionLayout->addWidget(m_sessionToggle);
    m_sessionBody = new QWidget(m_sessionSection);
    auto *bodyLayout = new QVBoxLayout(m_sessionBody);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    bodyLayout->setSpacing(6);
    m_sessionText = new QPlainTextEdit(m_sessionBody);
    m_sessionText->setReadOnly(true);
    // A long session text scrolls inside this height instead of stretching the dialog.
    m_sessionText->setFixedHeight(170);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(SettingsForm::smallFont(font()).pointSizeF() * 10.0 / 11.0);
    m_sessionText->setFont(mono);
    bodyLayout->addWidget(m_sessionText);
    auto *copy = SettingsForm::smallButton(QStringLiteral("Copy"), m_sessionBody);
    copy->setAutoDefault(false);
    bodyLayout->addWidget(copy, 0, Qt::AlignLeft);
    sessionLayout->addWidget(m_sessionBody);
    column->addWidget(m_sessionSection);

    // Footer.
    auto *divider = SettingsForm::divider(this);
    column->addWidget(divider);
    auto *footer = new QWidget(this);
    auto *footerLayout = new QHBoxLayout(footer);
    footerLayout->setContentsMargins(16, 16, 16, 16);
    m_progress = new QProgressBar(footer);
    // An empty range turns the bar into a busy indicator, because a check reports no progress in
    // steps.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setFixedSize(48, 10);
    footerLayout->addWidget(m_progress);
    footerLayout->addStretch(1);
    m_test = new QPushButton(QStringLiteral("Test"), footer);
    m_test->setAutoDefault(false);
    m_save = new QPushButton(footer);
    m_save->setDefault(true);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), footer);
    m_cancel->setAutoDefault(false);
    footerLayout->addWidget(m_test);
    footerLayout->addWidget(m_save);
    footerLayout->addWidget(m_cancel);
    column->addWidget(footer);

    // Runs inside the form's finish(), after a stored save or a Cancel. The opener is told first,
    // while the dialog is still visible. hide() does not trigger WA_DeleteOnClose, so the deletion
    // is requested here. It has to be deleteLater(): this function is stored in the form, a child
    // of the dialog, and runSave() goes on after the call. A dialog built without the attribute is
    // only hidden and stays with its owner.
    m_form->onFinished = [this] {
        if (m_onFinished)
            m_onFinished();
        hide();
        if (testAttribute(Qt::WA_DeleteOnClose))
            deleteLater();
    };
    connect(m_jmap, &QPushButton::clicked, this, [this] { m_form->setMailProtocol(MailProtocol::jmap); });
    connect(m_imap, &QPushButton::clicked, this, [this] { m_form->setMailProtocol(MailProtocol::imap); });
    // textEdited fires for the user's input and not for setText(), so what refresh() writes does
    // not come back to the form as a new edit. textChanged would send it back.
    connect(m_server, &QLineEdit::textEdited, m_form, &AccountSetupForm::setServerURL);
    connect(m_username, &QLineEdit::textEdited, m_form, &AccountSetupForm::setUsername);
    connect(m_emailAddress, &QLineEdit::textEdited, m_form, &AccountSetupForm::setEmailAddress);
    connect(m_password, &QLineEdit::textEdited, m_form, &AccountSetupForm::setPassword);
    connect(m_senderName, &QLineEdit::textEdited, m_form, &AccountSetupForm::setSenderName);
    connect(m_displayName, &QLineEdit::textEdited, m_form, &AccountSetupForm::setDisplayName);
    connect(m_smtpUsername, &QLineEdit::textEdited, m_form, &AccountSetupForm::setSmtpUsername);
    connect(m_sessionToggle, &QToolButton::toggled, m_form, &AccountSetupForm::setShowsSessionDump);
    connect(copy, &QPushButton::clicked, this, [this] {
        QClipboard *clipboard = QGuiApplication::clipboard();
        clipboard->clear();
        // Copies the form's text, not what is selected in the text box.
        clipboard->setText(m_form->sessionDump().value_or(QString()));
    });
    connect(m_test, &QPushButton::clicked, m_form, &AccountSetupForm::test);
    connect(m_save, &QPushButton::clicked, m_form, &AccountSetupForm::save);
    connect(m_cancel, &QPushButton::clicked, m_form, &AccountSetupForm::cancel);
    // Connected before prefill(), which emits changed() only when there is an account to edit. For
    // a new one nothing is emitted, so the explicit refresh() below is what gives the dialog its
    // first state.
    connect(m_form, &AccountSetupForm::changed, this, &AccountSetupView::refresh);
    m_form->prefill();
    refresh();
    (m_form->mailProtocol() == MailProtocol::jmap ? m_server : m_username)->setFocus();
}

AccountSetupView::~AccountSetupView() = default;

// Builds the host, port, encryption and warning rows for one server and returns pointers to the
// widgets refresh() has to reach; the dialog's widget tree owns them. `server` is captured by
// value in the handlers, so the same code serves both IMAP and SMTP.
AccountSetupView::ServerRow AccountSetupView::serverRow(
    QGridLayout *layout, Server server, const QString &hostPlaceholder)
{
    ServerRow row;
    row.host = new QLineEdit(this);
    row.host->setPlaceholderText(hostPlaceholder);
    row.host->setInputMethodHints(Qt::ImhUrlCharactersOnly | Qt::ImhNoPredictiveText);
    addRow(layout, QStringLiteral("Host"), row.host);
    // Port and encryption share one grid row through this container.
    auto *portRow = new QWidget(this);
    auto *portLayout = new QHBoxLayout(portRow);
    portLayout->setContentsMargins(0, 0, 0, 0);
    portLayout->setSpacing(10);
    row.port = new QLineEdit(portRow);
    row.port->setFixedWidth(80);
    row.port->setPlaceholderText(AccountSetupForm::portHint(server));
    row.security = new QComboBox(portRow);
    for (TLSSecurity security : securities)
        row.security->addItem(label(security));
    portLayout->addWidget(row.port);
    portLayout->addWidget(new QLabel(QStringLiteral("Encryption"), portRow));
    portLayout->addWidget(row.security, 1);
    addRow(layout, QStringLiteral("Port"), portRow);
    row.warning = warningLabel(this);
    addRow(layout, row.warning);
    connect(
        row.host, &QLineEdit::textEdited, this, [this, server](const QString &text) { m_form->setHost(server, text); });
    // The form may also change the encryption here. Typing 465 for SMTP passes through 4 and 46,
    // which match nothing and leave it alone; 465 then picks TLS, and refresh() moves the box to
    // it.
    connect(
        row.port, &QLineEdit::textEdited, this, [this, server](const QString &text) { m_form->setPort(server, text); });
    // activated fires when the user picks an item, not when refresh() calls setCurrentIndex(), so
    // a choice derived from a port is not sent back to the form.
    connect(row.security, &QComboBox::activated, this,
        [this, server](int index) { m_form->setSecurity(server, securities.at(index)); });
    return row;
}

// Does not call QDialog::reject(); the dialog is hidden by the form's onFinished callback.
// QDialog's close event also calls reject(), so the window's close button takes the same path.
void AccountSetupView::reject()
{
    // Escape is Cancel: the form decides, also while a test runs.
    m_form->cancel();
}

// Runs on each changed(), so also on each keystroke, and writes the whole state instead of
// tracking what differs. It must not cause a form setter to emit changed() again, or it would call
// itself.
void AccountSetupView::refresh()
{
    const bool jmap = m_form->mailProtocol() == MailProtocol::jmap;
    setWindowTitle(m_form->title());
    m_title->setText(m_form->title());
    m_subtitle->setText(m_form->subtitle());
    SettingsForm::markSegment(m_jmap, jmap);
    SettingsForm::markSegment(m_imap, !jmap);
    // Matches setMailProtocol(), which ignores a change for an existing account. The form looks
    // the account up in the model each time, so the buttons follow at the next refresh if it has
    // been removed.
    m_jmap->setEnabled(!m_form->isExisting());
    m_imap->setEnabled(!m_form->isExisting());
    m_summary->setText(m_form->protocolSummary());
    setRowVisible(m_fields, m_server, jmap);
    // Hiding a row does not clear its value: the form keeps the name and still puts it into the
    // credentials, and it is there again after switching the protocol back.
    setRowVisible(m_fields, m_senderName, !jmap);
    setRowVisible(m_fields, m_senderNote, !jmap);
    setText(m_server, m_form->serverURL());
    setText(m_username, m_form->username());
    // With a bare sign-in name the row shows at once for IMAP, but for JMAP only after a check
    // found no address in the identities or when an edited account already has one stored.
    // Changing the server or sign-in name discards that finding, and for JMAP the row hides again.
    setRowVisible(m_fields, m_emailAddress, m_form->asksEmailAddress());
    setRowVisible(m_fields, m_emailAddressNote, m_form->asksEmailAddress());
    setText(m_emailAddress, m_form->emailAddress());
    setText(m_password, m_form->password());
    setText(m_senderName, m_form->senderName());
    setText(m_displayName, m_form->displayName());
    m_fieldsFooter->setText(m_form->fieldsFooter());
    m_imapSection->setVisible(!jmap);
    m_smtpSection->setVisible(!jmap);
    // The pairs hold pointers to the member rows, so the loop works on the real ones. Both are
    // filled under JMAP too, and are up to date when the user switches to IMAP.
    for (auto [row, server] : { std::pair { &m_imapRow, Server::imap }, std::pair { &m_smtpRow, Server::smtp } }) {
        setText(row->host, m_form->host(server));
        setText(row->port, m_form->port(server));
        row->security->setCurrentIndex(int(securities.indexOf(m_form->security(server))));
        row->warning->setVisible(m_form->security(server) == TLSSecurity::plaintext);
    }
    setText(m_smtpUsername, m_form->smtpUsername());
    // Shows the sign-in name typed above while the SMTP user name is left empty.
    m_smtpUsername->setPlaceholderText(m_form->smtpUsernamePlaceholder());

    const auto &result = m_form->testResult();
    // A test clears the old result when it starts, so the banner disappears while it runs. A save
    // leaves the earlier result showing until its check reports a new one.
    m_banner->setVisible(result.has_value());
    if (result) {
        m_bannerSymbol->setPixmap(outcomeSymbol(result->kind, 16, devicePixelRatioF()));
        m_bannerText->setText(result->message);
    }
    const auto &dump = m_form->sessionDump();
    m_sessionSection->setVisible(dump.has_value());
    // setPlainText() would reset the scroll position and the selection, so an unrelated change
    // must not load the same text again.
    if (dump && m_sessionText->toPlainText() != *dump)
        m_sessionText->setPlainText(*dump);
    {
        // setChecked() emits toggled(), which is connected to the form's setter; blocking it keeps
        // this a one-way update. The form can open the text by itself, after a session that names
        // no mail account.
        const QSignalBlocker quiet(m_sessionToggle);
        m_sessionToggle->setChecked(m_form->showsSessionDump());
    }
    m_sessionToggle->setArrowType(m_form->showsSessionDump() ? Qt::DownArrow : Qt::RightArrow);
    m_sessionBody->setVisible(m_form->showsSessionDump());

    m_progress->setVisible(m_form->isTesting());
    m_save->setText(m_form->saveButtonTitle());
    // canSubmit() is false while a check runs, so neither button can start a second one. Cancel is
    // left enabled throughout.
    m_test->setEnabled(m_form->canSubmit());
    m_save->setEnabled(m_form->canSubmit());
    // The height follows what is shown.
    QMetaObject::invokeMethod(
        this, [this] { resize(width(), heightForWidth(width()) > 0 ? heightForWidth(width()) : sizeHint().height()); },
        Qt::QueuedConnection);
}

} // namespace ostrel
