#include "ui/main/CategoryBar.h"

#include "model/MailModel.h"
#include "ui/main/FlagImages.h"
#include "ui/main/Fonts.h"
#include "ui/main/SystemColors.h"

#include <QtGui/QPainter>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QHBoxLayout>

namespace ostrel {

namespace {

// One category: image, title and unread count on a rounded tint while selected.
class CategoryButton : public QAbstractButton {
public:
    CategoryButton(MailCategory category, QWidget *parent)
        : QAbstractButton(parent)
        , m_category(category)
    {
        setToolTip(category.subtitle());
        setAccessibleName(category.title());
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    void setState(bool selected, qint64 unread)
    {
        if (selected == m_selected && unread == m_unread)
            return;
        m_selected = selected;
        m_unread = unread;
        updateGeometry();
        update();
    }
    QSize sizeHint() const override
    {
        int width = 9 + 13 + 5 + QFontMetrics(titleFont()).horizontalAdvance(m_category.title()) + 9;
        if (m_unread >= 1)
            width += 5
                + QFontMetrics(Fonts::monospacedDigits(10, QFont::Medium)).horizontalAdvance(QString::number(m_unread));
        return { width, QFontMetrics(titleFont()).height() + 10 };
    }

protected:
    const QFont &titleFont() const { return m_selected ? m_selectedFont : m_font; }
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor tint = SystemColors::named(m_category.tint(), palette());
        if (m_selected) {
            QColor fill = tint;
            fill.setAlphaF(0.14);
            painter.setPen(Qt::NoPen);
            painter.setBrush(fill);
            painter.drawRoundedRect(QRectF(rect()), 6, 6);
        }
        int x = 9;
        const QColor imageColor = m_selected ? tint : SystemColors::secondary(palette());
        const int image = 13;
        painter.drawPixmap(
            x, (height() - image) / 2, FlagImages::tinted(m_category.symbol(), imageColor, image, devicePixelRatioF()));
        x += image + 5;
        painter.setFont(titleFont());
        painter.setPen(palette().color(QPalette::WindowText));
        const int titleWidth = QFontMetrics(titleFont()).horizontalAdvance(m_category.title());
        painter.drawText(QRect(x, 0, titleWidth + 2, height()), Qt::AlignVCenter | Qt::AlignLeft, m_category.title());
        x += titleWidth + 5;
        if (m_unread >= 1) {
            painter.setFont(m_countFont);
            painter.setPen(SystemColors::secondary(palette()));
            painter.drawText(
                QRect(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft, QString::number(m_unread));
        }
    }

private:
    const QFont m_font = Fonts::system(11.5);
    const QFont m_selectedFont = Fonts::system(11.5, QFont::DemiBold);
    const QFont m_countFont = Fonts::monospacedDigits(10, QFont::Medium);
    MailCategory m_category;
    bool m_selected = false;
    qint64 m_unread = 0;
};

} // namespace

CategoryBar::CategoryBar(MailModel &model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 5, 8, 5);
    layout->setSpacing(4);
    for (const MailCategory &category : MailCategory::allCases()) {
        auto *button = new CategoryButton(category, this);
        button->setObjectName(category.id());
        connect(button, &QAbstractButton::clicked, this, [this, category] { m_model.setCategory(category); });
        layout->addWidget(button);
        m_buttons << button;
    }
    layout->addStretch(1);
    connect(&m_model, &MailModel::changed, this, [this](MailModel::Property property) {
        if (property == MailModel::Property::category || property == MailModel::Property::categoryUnread)
            refresh();
    });
    refresh();
}

void CategoryBar::refresh()
{
    const QList<MailCategory> &categories = MailCategory::allCases();
    for (int i = 0; i < categories.size(); ++i)
        static_cast<CategoryButton *>(m_buttons.at(i))
            ->setState(categories.at(i) == m_model.category(), m_model.categoryUnread().value(categories.at(i), 0));
}

void CategoryBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Window));
    painter.setPen(SystemColors::separator(palette()));
    painter.drawLine(0, height() - 1, width(), height() - 1);
}

} // namespace ostrel
