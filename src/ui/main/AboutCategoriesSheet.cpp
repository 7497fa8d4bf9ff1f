/*
 * Lays out a scrolling explanation once, with a section for each classifiable category, and then
 * updates it along two paths. refresh() rewrites the summaries and the reset button's state when
 * messages or manual sender categories change. applyPalette() recolours the fainter texts and the
 * clock when the palette changes. The constructor prepares both paths by collecting labels in
 * m_summaries and m_shaded, and ends by running each once.
 */
#include "ui/main/AboutCategoriesSheet.h"

#include "app/PlainText.h"
#include "model/MailModel.h"
#include "preferences/Preferences.h"
#include "ui/main/AboutCategoriesText.h"
#include "ui/main/FlagImages.h"
#include "ui/main/Fonts.h"
#include "ui/main/SystemColors.h"

#include <QtGui/QPainter>
#include <QtWidgets/QFrame>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

namespace ostrel {

namespace {

QColor shadeColor(AboutCategoriesSheet::Shade shade, const QPalette &palette)
{
    switch (shade) {
    case AboutCategoriesSheet::Shade::secondary:
        return SystemColors::secondary(palette);
    case AboutCategoriesSheet::Shade::tertiary:
        return SystemColors::tertiary(palette);
    // Leaves the switch for the return below, which gives the palette's plain text colour.
    case AboutCategoriesSheet::Shade::primary:
        break;
    }
    return palette.color(QPalette::WindowText);
}

void paint(QLabel *label, AboutCategoriesSheet::Shade shade, const QPalette &from)
{
    // Works on a copy of the label's palette so that its other roles stay as they are. The shade
    // is mixed from `from`, not from the label: its text colour may already be a shade, and mixing
    // from that would make it fainter at each pass.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, shadeColor(shade, from));
    label->setPalette(palette);
}

// A one-pixel line in the separator colour of whatever palette is current.
class Divider : public QWidget {
public:
    explicit Divider(QWidget *parent)
        : QWidget(parent)
    {
        setFixedHeight(1);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // The colour is asked for at each paint, so dividers need no entry in m_shaded.
        QPainter painter(this);
        painter.fillRect(rect(), SystemColors::separator(palette()));
    }
};

QWidget *divider(QWidget *parent)
{
    return new Divider(parent);
}

} // namespace

AboutCategoriesSheet::AboutCategoriesSheet(MailModel &model, Preferences &preferences, QWidget *parent)
    : QDialog(parent)
    , m_model(model)
    , m_preferences(preferences)
{
    // Blocks the parent window while the sheet is open, but not the program's unrelated windows.
    setWindowModality(Qt::WindowModal);
    setWindowTitle(QStringLiteral("About Categories"));
    setFixedSize(540, 640);
    const QPalette &p = palette();
    using enum Shade;

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto *scroll = new QScrollArea(this);
    // Lets the content take the viewport's width, so that the long texts wrap instead of running
    // off to the side.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // With the bar always present, the width left for the texts, and so their wrapping, does not
    // depend on how tall the content is.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto *content = new QWidget(scroll);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(22, 22, 22, 22);
    column->setSpacing(22);
    column->addWidget(text(QStringLiteral("Find the messages that matter most in Primary and organize everything else "
                                          "into Transactions, Updates, and Promotions."),
        13, primary, content));
    for (const MailCategory &category : MailCategory::classifiable()) {
        auto *section = new QVBoxLayout;
        section->setSpacing(8);
        auto *header = new QHBoxLayout;
        header->setSpacing(12);
        auto *image = new QLabel(content);
        // One width for each icon lines the titles up: they start 24 + 12 = 36 pixels from the
        // column's left edge, whatever the picture's own width.
        image->setFixedWidth(24);
        image->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        image->setPixmap(
            FlagImages::tinted(category.symbol(), SystemColors::named(category.tint(), p), 20, devicePixelRatioF()));
        header->addWidget(image, 0, Qt::AlignTop);
        auto *titles = new QVBoxLayout;
        titles->setSpacing(1);
        auto *title = new QLabel(category.title(), content);
        title->setFont(Fonts::system(15, QFont::DemiBold));
        titles->addWidget(title);
        titles->addWidget(text(category.subtitle(), 12, secondary, content));
        header->addLayout(titles, 1);
        section->addLayout(header);
        section->addWidget(divider(content));
        // Starts empty and gets its sentence from refresh(). The labels are appended in the order
        // of classifiable(), which refresh() relies on to match them by index.
        QLabel *summary = text(QString(), 12, secondary, content);
        m_summaries << summary;
        section->addWidget(summary);
        column->addLayout(section);
    }
    auto *clock = new QHBoxLayout;
    clock->setSpacing(8);
    // Has no picture until applyPalette() draws one in the current secondary colour.
    m_clockImage = new QLabel(content);
    clock->addWidget(m_clockImage, 0, Qt::AlignTop);
    clock->addWidget(text(QStringLiteral("When a message in Transactions, Updates, or Promotions includes "
                                         "time-sensitive information, it will also appear in Primary."),
                         12, secondary, content),
        1);
    column->addLayout(clock);
    column->addWidget(divider(content));
    auto *reset = new QVBoxLayout;
    reset->setSpacing(8);
    m_reset = new QPushButton(QStringLiteral("Reset Manual Categorization"), content);
    // Changes the preferences and leaves the sheet alone; the button's state is brought up to date
    // through the Preferences::changed connection below.
    connect(m_reset, &QPushButton::clicked, this, [this] { m_preferences.resetManualCategorization(); });
    reset->addWidget(m_reset, 0, Qt::AlignLeft);
    reset->addWidget(text(QStringLiteral("If you manually categorize messages based on the sender, you can reset "
                                         "categorization at anytime."),
        12, secondary, content));
    column->addLayout(reset);
    column->addWidget(
        text(QStringLiteral("Categorization runs entirely on this computer, using each message's headers and "
                            "wording. Nothing is uploaded."),
            11, tertiary, content));
    // Takes up spare height, so that the sections keep their spacing instead of being spread out.
    column->addStretch(1);
    scroll->setWidget(content);
    outer->addWidget(scroll, 1);
    // Belongs to the sheet, not to the scrolled content, so it stays in place above the footer.
    outer->addWidget(divider(this));
    auto *footer = new QHBoxLayout;
    footer->setContentsMargins(14, 14, 14, 14);
    footer->addStretch(1);
    auto *done = new QPushButton(QStringLiteral("Done"), this);
    // Return presses this button and so closes the sheet.
    done->setDefault(true);
    done->setAutoDefault(true);
    connect(done, &QPushButton::clicked, this, &QDialog::accept);
    footer->addWidget(done);
    outer->addLayout(footer);

    // Other preferences have no bearing on the sheet, so a change under another key costs no new
    // report.
    connect(&m_preferences, &Preferences::changed, this, [this](const QString &key) {
        if (key == Preferences::Keys::senderCategories)
            refresh();
    });
    connect(&m_model, &MailModel::changed, this, [this](MailModel::Property p) {
        if (p == MailModel::Property::messages)
            refresh();
    });
    // Both calls come after the whole layout is built: refresh() needs one summary label for each
    // category and the reset button, and applyPalette() needs the clock label.
    refresh();
    applyPalette();
}

QLabel *AboutCategoriesSheet::text(const QString &content, qreal size, Shade shade, QWidget *parent)
{
    // The summaries name senders as their mail names them.
    QLabel *label = PlainText::label(content, parent);
    label->setWordWrap(true);
    label->setFont(Fonts::system(size));
    // Primary texts are not recorded, since a label's default colour already follows the palette.
    // The others get their colour in applyPalette(), so a shaded label made after the constructor
    // would stay in the plain colour until the next palette change.
    if (shade != Shade::primary)
        m_shaded.append({label, shade});
    return label;
}

// The shades are mixes of the current palette's text and window colours, so they are mixed again
// whenever the palette changes (dark mode switched on or off while the sheet is open).
void AboutCategoriesSheet::applyPalette()
{
    const QPalette &p = palette();
    for (const auto &[label, shade] : m_shaded)
        paint(label, shade, p);
    // The tint is part of the pixmap, so a new colour means drawing the picture again.
    m_clockImage->setPixmap(
        FlagImages::tinted(QStringLiteral("clock.fill"), SystemColors::secondary(p), 14, devicePixelRatioF()));
}

void AboutCategoriesSheet::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    // The event can arrive while the constructor is still running; until the clock label exists,
    // applyPalette() would go through a null pointer.
    if (event->type() == QEvent::PaletteChange && m_clockImage)
        applyPalette();
}

QStringList AboutCategoriesSheet::summaries() const
{
    QStringList result;
    for (const QLabel *label : m_summaries)
        result << label->text();
    return result;
}

void AboutCategoriesSheet::refresh()
{
    // One report serves all the sentences, so their figures belong to the same moment.
    const MailModel::CategoryReport report = m_model.categoryReport();
    const QList<MailCategory> &categories = MailCategory::classifiable();
    // The index pairs a category with its label; at() requires m_summaries to hold an entry for
    // each category, as the constructor ensures.
    for (int i = 0; i < categories.size(); ++i)
        m_summaries.at(i)->setText(AboutCategoriesText::summary(categories.at(i), report));
    // With no manual choices stored there is nothing to reset, so the button is greyed out.
    m_reset->setEnabled(!m_preferences.senderCategories().empty());
}

} // namespace ostrel
