/*
 * Builds the settings frame and keeps it in step with its presenter. A click travels from the tab
 * bar's chosen signal to setTab(), and tabChanged brings it back to showTab(), which marks the
 * button and swaps the tab's widget. Account sheets and the removal question take the same loop
 * through sheetsChanged and followSheets(). The window and the sheet at the end host this frame
 * and decide what finishing means: close() for one, accept() for the other.
 */
#include "ui/settings/SettingsView.h"

#include "app/Confirmation.h"
#include "app/LaterDeletion.h"
#include "app/SymbolIcons.h"
#include "model/MailModel.h"
#include "ui/rules/JunkSettings.h"
#include "ui/rules/RulesSettings.h"
#include "ui/settings/AccountSetupView.h"
#include "ui/settings/AccountsTab.h"
#include "ui/settings/ComposingSettings.h"
#include "ui/settings/FontSettings.h"
#include "ui/settings/GeneralSettings.h"
#include "ui/settings/PersonalDataSettings.h"
#include "ui/settings/PrivacySettings.h"
#include "ui/settings/SettingsForm.h"
#include "ui/settings/SignatureSettings.h"
#include "ui/settings/ViewingSettings.h"

#include <QtCore/QHash>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QFrame>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace ostrel {

namespace {

QHash<int, SettingsView::TabFactory> &factories()
{
    static QHash<int, SettingsView::TabFactory> installed;
    return installed;
}

} // namespace

SettingsTabBar::SettingsTabBar(QWidget *parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize SettingsTabBar::sizeHint() const
{
    const int count = int(SettingsTab::allCases().size());
    // With ten tabs this is 10 * 88 + 9 * 2 + 24 = 922 wide and 66 + 16 = 82 tall. The 24 is a
    // margin of 12 at either end, and 922 fits the frame's minimum of 940.
    return QSize(count * buttonWidth + (count - 1) * spacing + 24, buttonHeight + 16);
}

QRect SettingsTabBar::buttonRect(SettingsTab tab) const
{
    const int count = int(SettingsTab::allCases().size());
    const int total = count * buttonWidth + (count - 1) * spacing;
    // Centres the row but never starts it left of 12. At a width of 940 the row takes 898, so left
    // is 21 and the second button starts at 21 + 90 = 111.
    const int left = qMax(12, (width() - total) / 2);
    const int index = int(SettingsTab::allCases().indexOf(tab));
    return QRect(left + index * (buttonWidth + spacing), 8, buttonWidth, buttonHeight);
}

void SettingsTabBar::setCurrent(SettingsTab tab)
{
    if (m_current == tab)
        return;
    m_current = tab;
    update();
}

void SettingsTabBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor primary = palette().color(QPalette::WindowText);
    const QColor accent = palette().color(QPalette::Highlight);
    for (SettingsTab tab : SettingsTab::allCases()) {
        const QFont titleFont = SettingsTabBar::titleFont(font(), tab.title());
        const QRect button = buttonRect(tab);
        const bool chosen = tab == m_current;
        if (chosen) {
            QColor fill = primary;
            fill.setAlphaF(0.09);
            QPainterPath shape;
            shape.addRoundedRect(QRectF(button), 6, 6);
            painter.fillPath(shape, fill);
        }
        const QColor ink = chosen ? accent : primary;
        const int symbolSize = 20;
        const QRect symbol(button.center().x() - symbolSize / 2, button.top() + 7 + 1, symbolSize, symbolSize);
        // With the button's top at 8, the symbol spans 16 to 36 and the title's box 40 to 67, a
        // height of 27; TextDontClip lets taller text run past it.
        const int labelBottom = button.top() + 7 + 52;
        painter.drawPixmap(symbol, SettingsForm::symbol(tab.symbol(), symbol.size(), ink, devicePixelRatioF()));
        // The title wraps within 80 points onto at most two lines.
        const QRect title(
            button.center().x() - 40, button.top() + 7 + 22 + 3, 80, labelBottom - (button.top() + 7 + 22 + 3));
        painter.setFont(titleFont);
        painter.setPen(ink);
        painter.drawText(title, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap | Qt::TextDontClip, tab.title());
    }
}

QFont SettingsTabBar::titleFont(const QFont &base, const QString &title)
{
    // A long title wraps within its 80 points onto two lines at most; a wide desktop font is made a
    // little smaller until it does.
    QFont font = SettingsForm::smallFont(base);
    // Six steps at most, so the font keeps at least 0.93^6, about 65 percent, of its size: 10
    // points end near 6.5 even if the title still needs three lines.
    for (int step = 0; step < 6; ++step) {
        const QFontMetrics metrics(font);
        const int height = metrics.boundingRect(QRect(0, 0, 80, 1000), Qt::TextWordWrap, title).height();
        // Two wrapped lines measure about twice the line height and three at least three times, so
        // this accepts one or two lines.
        if (height < 3 * metrics.height())
            break;
        font.setPointSizeF(font.pointSizeF() * 0.93);
    }
    return font;
}

void SettingsTabBar::mouseReleaseEvent(QMouseEvent *event)
{
    for (SettingsTab tab : SettingsTab::allCases())
        if (buttonRect(tab).contains(event->position().toPoint())) {
            // Only reports the choice. m_current changes when showTab() calls setCurrent(), so the
            // bar also follows tab changes that did not start with a click.
            emit chosen(tab);
            return;
        }
}

// A tab already shown stays as it is, since the table is read when makeTab() runs. A second
// factory for a tab replaces the first, and an empty one brings back the built-in view.
void SettingsView::installTab(SettingsTab tab, TabFactory factory)
{
    if (factory)
        factories().insert(int(SettingsTab::Value(tab)), std::move(factory));
    else
        factories().remove(int(SettingsTab::Value(tab)));
}

SettingsView::SettingsView(
    MailModel &model, Preferences &preferences, bool showsDoneButton, std::function<void()> onFinish, QWidget *parent)
    : QWidget(parent)
    , m_presenter(model, preferences, showsDoneButton, std::move(onFinish))
    , m_tabBar(new SettingsTabBar(this))
{
    setMinimumSize(minimumFrame);
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    m_column->addWidget(m_tabBar);
    auto *divider = SettingsForm::divider(this);
    m_column->addWidget(divider);
    if (showsDoneButton) {
        auto *bottomDivider = SettingsForm::divider(this);
        auto *bar = new QWidget(this);
        auto *barLayout = new QHBoxLayout(bar);
        barLayout->setContentsMargins(14, 14, 14, 14);
        barLayout->addStretch(1);
        auto *done = new QPushButton(QStringLiteral("Done"), bar);
        done->setDefault(true);
        barLayout->addWidget(done);
        m_column->addWidget(bottomDivider);
        m_column->addWidget(bar);
        connect(done, &QPushButton::clicked, this, [this] { m_presenter.done(); });
    }
    connect(m_tabBar, &SettingsTabBar::chosen, &m_presenter, &SettingsPresenter::setTab);
    connect(&m_presenter, &SettingsPresenter::tabChanged, this, &SettingsView::showTab);
    connect(&m_presenter, &SettingsPresenter::sheetsChanged, this, &SettingsView::followSheets);
    // The presenter starts on the general tab without emitting tabChanged, so the first tab is
    // made by a direct call. The bar and divider must already be in m_column, because showTab()
    // inserts at index 2.
    showTab();
}

AccountSetupView *SettingsView::accountSheet() const
{
    return m_sheet;
}

SettingsView::~SettingsView()
{
    // The sheet is a child of the view and would otherwise be destroyed in ~QWidget, after
    // m_presenter and the other members are gone.
    if (m_sheet)
        delete m_sheet;
}

QMessageBox *SettingsView::removalAlert() const
{
    return m_alert;
}

QWidget *SettingsView::makeTab(SettingsTab tab)
{
    MailModel &model = m_presenter.model();
    Preferences &preferences = m_presenter.preferences();
    switch (tab) {
    case SettingsTab::general:
        return new GeneralSettings(model, preferences, GeneralSettings::desktopServices(), this);
    case SettingsTab::accounts:
        return new AccountsTab(m_presenter, this);
    case SettingsTab::fonts:
        return new FontSettings(preferences, this);
    case SettingsTab::viewing:
        return new ViewingSettings(model, preferences, this);
    case SettingsTab::composing:
        return new ComposingSettings(model, preferences, this);
    case SettingsTab::signatures:
        return new SignatureSettings(model, preferences, this);
    case SettingsTab::personal:
        return new PersonalDataSettings(model, preferences, this);
    case SettingsTab::privacy:
        return new PrivacySettings(preferences, this);
    case SettingsTab::rules:
    case SettingsTab::junk:
        break;
    }
    // Only Rules and Junk Mail get this far, so a factory installed for another tab is not
    // consulted. A missing key yields an empty function, and a factory that returns null also
    // falls through to the built-in view.
    if (const auto factory = factories().value(int(SettingsTab::Value(tab))))
        if (QWidget *made = factory(model, preferences, this))
            return made;
    if (tab == SettingsTab::rules)
        return new RulesSettings(model, this);
    if (tab == SettingsTab::junk) {
        auto *junk = new JunkSettings(model, this);
        // The contacts permission is granted in our own Contacts & Calendar tab.
        connect(junk, &JunkSettings::privacySettingsRequested, &m_presenter,
            [this] { m_presenter.setTab(SettingsTab::personal); });
        return junk;
    }
    auto *placeholder = new QLabel(tab.title(), this);
    placeholder->setAlignment(Qt::AlignCenter);
    placeholder->setForegroundRole(QPalette::PlaceholderText);
    return placeholder;
}

void SettingsView::showTab()
{
    const SettingsTab tab = m_presenter.tab();
    m_tabBar->setCurrent(tab);
    // Only the chosen tab exists: leaving one drops it with its state.
    // A tab may ask for another from inside its own button's signal.
    if (m_content) {
        m_column->removeWidget(m_content);
        LaterDeletion::remove(m_content);
    }
    m_content = makeTab(tab);
    if (m_content->objectName().isEmpty())
        m_content->setObjectName(tab.title());
    // Index 2 follows the tab bar (0) and the divider (1) and precedes the Done bar's divider when
    // there is one. The stretch of 1 gives the tab the height left over.
    m_column->insertWidget(2, m_content, 1);
}

// Runs on every sheetsChanged, whichever request caused it, so the branches test both what the
// presenter wants and what is open. A sheet or question that is still wanted is left alone.
void SettingsView::followSheets()
{
    const bool wantsSheet = m_presenter.isAddingAccount() || m_presenter.editing().has_value();
    if (!wantsSheet && m_sheet) {
        // This can run inside the sheet's own finish callback, so the sheet is hidden now and
        // deleted later. Clearing the pointer at once lets a new request open another sheet before
        // that deletion happens.
        m_sheet->hide();
        m_sheet->deleteLater();
        m_sheet = nullptr;
    }
    if (wantsSheet && !m_sheet) {
        // Adding wins when both are set, and the sheet then gets no account id. The callback keeps
        // this choice by value, so finishing clears the state that opened the sheet.
        const bool adding = m_presenter.isAddingAccount();
        const std::optional<QUuid> editing = adding ? std::nullopt : m_presenter.editing();
        const QPointer<SettingsView> self(this);
        m_sheet = new AccountSetupView(
            m_presenter.model(), editing,
            [self, adding] {
                if (!self)
                    return;
                if (adding)
                    self->m_presenter.finishAdding();
                else
                    self->m_presenter.finishEditing();
            },
            this);
        m_sheet->setWindowModality(Qt::WindowModal);
        m_sheet->show();
    }

    if (m_presenter.removalCandidate() && !m_alert) {
        m_alert = Confirmation::ask(this, SettingsPresenter::removalTitle, m_presenter.removalMessage(),
            QStringLiteral("Remove"), [this](bool confirmed) {
                if (confirmed)
                    m_presenter.confirmRemoval();
                else
                    m_presenter.cancelRemoval();
            });
        // Deletion on close empties the QPointer, which is what allows the next question to be
        // asked.
        m_alert->setAttribute(Qt::WA_DeleteOnClose);
    } else if (!m_presenter.removalCandidate() && m_alert) {
        m_alert->close();
    }
}

SettingsWindow::SettingsWindow(MailModel &model, Preferences &preferences, QWidget *parent)
    : QWidget(parent, Qt::Window)
{
    setWindowTitle(QStringLiteral("Settings"));
    setObjectName(identifier);
    setAttribute(Qt::WA_DeleteOnClose);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_view = new SettingsView(
        model, preferences, false, [this] { close(); }, this);
    layout->addWidget(m_view);
    resize(defaultSize);
}

SettingsWindow *SettingsWindow::open(MailModel &model, Preferences &preferences)
{
    static QPointer<SettingsWindow> window;
    // Deletion on close empties this QPointer, so a later call makes a new window. While one
    // exists, the model and preferences passed in are not used.
    if (!window)
        window = new SettingsWindow(model, preferences);
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

SettingsSheet::SettingsSheet(MailModel &model, Preferences &preferences, QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Settings"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_view = new SettingsView(
        model, preferences, true, [this] { accept(); }, this);
    layout->addWidget(m_view);
}

SettingsSheet *SettingsSheet::open(MailModel &model, Preferences &preferences, QWidget *parent)
{
    auto *sheet = new SettingsSheet(model, preferences, parent);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    // Returns at once without waiting for the user. Closing deletes the sheet, so the returned
    // pointer lasts only until then.
    sheet->show();
    return sheet;
}

} // namespace ostrel
