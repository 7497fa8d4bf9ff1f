#include "ui/web/WebComposeEditor.h"

#include "core/MailLog.h"
#include "platform/DesktopLaunch.h"
#include "preferences/Preferences.h"
#include "ui/compose/ComposeDocument.h"
#include "ui/compose/RichTextController.h"
#include "ui/web/EditorBridge.h"
#include "ui/web/SpellingDictionaries.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QLocale>
#include <QtCore/QTimer>
#include <QtGui/QGuiApplication>
#include <QtWebChannel/QWebChannel>
#include <QtWebEngineCore/QWebEngineContextMenuRequest>
#include <QtWebEngineCore/QWebEnginePage>
#include <QtWebEngineCore/QWebEngineProfile>
#include <QtWebEngineCore/QWebEngineSettings>
#include <QtWebEngineWidgets/QWebEngineView>
#include <QtWidgets/QMenu>
#include <QtWidgets/QVBoxLayout>
#include <memory>
#include <utility>

namespace ostrel {

namespace {

// The page text travels as a data: URL, which the engine caps at 2 MB after percent-encoding (up to
// three characters a byte). A longer page is loaded empty and handed its body over the bridge.
constexpr qsizetype largestInlinePage = 600 * 1024;

// A link clicked in the body opens in the desktop's default application; the editor stays. The only
// page this view ever shows is the one the program loads: a body that asks to go elsewhere (a refresh
// header, a form) would take the draft with it, so every other navigation is refused.
class EditorPage : public QWebEnginePage {
public:
    using QWebEnginePage::QWebEnginePage;

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override
    {
        if (type == NavigationTypeLinkClicked && url.isValid()) {
            DesktopLaunch::open(url);
            return false;
        }
        // The program's own loads (setHtml) are the typed ones; a page cannot make one.
        return isMainFrame && type == NavigationTypeTyped;
    }
};

struct WarmEditor {
    QPointer<QWebEnginePage> page;
    EditorBridge *bridge = nullptr;
    QString fontName;
    double pointSize = 0;
    bool allowsRemoteImages = false;
    bool spellcheck = true;
};

std::optional<WarmEditor> &warmed()
{
    static std::optional<WarmEditor> editor;
    return editor;
}

MailLog *&editorLog()
{
    static MailLog *log = nullptr;
    return log;
}

MailLog &currentLog()
{
    return editorLog() ? *editorLog() : MailLog::shared();
}

// The profile of every editor page, the compose windows' and the signature editor's: the engine's
// default one, checking spelling in the user's languages (set up once, with the first page).
QWebEngineProfile *editorProfile()
{
    static QWebEngineProfile *const profile = [] {
        QWebEngineProfile *shared = QWebEngineProfile::defaultProfile();
        SpellingDictionaries::configure(
            *shared, SpellingDictionaries::folder(), QLocale::system().uiLanguages(), currentLog());
        return shared;
    }();
    return profile;
}

double pointSize(const QFont &font)
{
    return font.pointSizeF() > 0 ? font.pointSizeF() : double(font.pixelSize());
}

QString flagText(bool flag)
{
    return flag ? QStringLiteral("true") : QStringLiteral("false");
}

QColor pageBackground(const QPalette &palette)
{
    return QColor(ComposeDocument::theme(palette).value(QStringLiteral("background")).toString());
}

// A page with its web channel and bridge object: the channel must be on the page before it loads, or
// the page's script finds no transport.
std::pair<QWebEnginePage *, EditorBridge *> makePage(QObject *parent)
{
    auto *page = new EditorPage(editorProfile(), parent);
    QWebEngineSettings *settings = page->settings();
    // Dropping a file would navigate away from the editor and take the body with it.
    settings->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);
    settings->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    settings->setAttribute(QWebEngineSettings::LocalStorageEnabled, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    // The page's colour until the page paints its own, so that a dark window does not flash white.
    page->setBackgroundColor(pageBackground(QGuiApplication::palette()));
    auto *channel = new QWebChannel(page);
    auto *bridge = new EditorBridge(page);
    channel->registerObject(QStringLiteral("bridge"), bridge);
    page->setWebChannel(channel);
    return { page, bridge };
}

// Takes the warmed page when it was built for this font and these flags.
std::pair<QWebEnginePage *, EditorBridge *> claimWarmed(const QFont &font, bool allowsRemoteImages, bool spellcheck)
{
    std::optional<WarmEditor> &pool = warmed();
    if (!pool || !pool->page)
        return { nullptr, nullptr };
    const QString name = font.family();
    const double size = pointSize(font);
    if (pool->fontName != name || pool->pointSize != size || pool->allowsRemoteImages != allowsRemoteImages
        || pool->spellcheck != spellcheck) {
        currentLog().write(QStringLiteral("compose"),
            QStringLiteral("warmed editor does not match: font ") + pool->fontName + QLatin1Char('/')
                + WebComposeEditor::sizeText(pool->pointSize) + QStringLiteral(" vs ") + name + QLatin1Char('/')
                + WebComposeEditor::sizeText(size) + QStringLiteral(", remote ") + flagText(pool->allowsRemoteImages)
                + QStringLiteral(" vs ") + flagText(allowsRemoteImages) + QStringLiteral(", spell ")
                + flagText(pool->spellcheck) + QStringLiteral(" vs ") + flagText(spellcheck));
        return { nullptr, nullptr };
    }
    const std::pair<QWebEnginePage *, EditorBridge *> taken { pool->page.data(), pool->bridge };
    pool.reset();
    QTimer::singleShot(0, qApp,
        [font, allowsRemoteImages, spellcheck] { WebComposeEditor::warmUp(font, allowsRemoteImages, spellcheck); });
    return taken;
}

// The warmed page follows the spelling setting, so that it still matches the editors opened after a
// change.
void setWarmedSpellcheck(bool spellcheck)
{
    std::optional<WarmEditor> &pool = warmed();
    if (!pool || !pool->page || pool->spellcheck == spellcheck)
        return;
    pool->spellcheck = spellcheck;
    pool->page->runJavaScript(ComposeDocument::spellcheckScript(spellcheck));
}

} // namespace

QString WebComposeEditor::sizeText(double size)
{
    QString text = QString::number(size, 'g', QLocale::FloatingPointShortest);
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
        text += QStringLiteral(".0");
    return text;
}

void WebComposeEditor::setLog(MailLog *log)
{
    editorLog() = log;
}

void WebComposeEditor::warmUp(
    std::optional<QFont> font, std::optional<bool> allowsRemoteImages, std::optional<bool> spellcheck)
{
    if (hasWarmed())
        return;
    if (!font)
        font = Preferences::shared().composeFont();
    if (!allowsRemoteImages)
        allowsRemoteImages = Preferences::shared().alwaysLoadRemoteContent();
    if (!spellcheck)
        spellcheck = Preferences::shared().spellChecking() == SpellChecking::asIType;
    const auto [page, bridge] = makePage(nullptr);
    page->setHtml(ComposeDocument::page(QString(), *font, *allowsRemoteImages, *spellcheck, false), QUrl());
    warmed() = WarmEditor { page, bridge, font->family(), pointSize(*font), *allowsRemoteImages, *spellcheck };
    // A change of the setting while the page loads reaches it once its script runs.
    QObject::connect(page, &QWebEnginePage::loadFinished, page, [page] {
        if (warmed() && warmed()->page == page)
            page->runJavaScript(ComposeDocument::spellcheckScript(warmed()->spellcheck));
    });
    static bool hooked = false;
    if (!hooked) {
        hooked = true;
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, [] { releaseWarmed(); });
        Preferences &preferences = Preferences::shared();
        preferences.observe(Preferences::Keys::spellChecking, qApp,
            [&preferences] { setWarmedSpellcheck(preferences.spellChecking() == SpellChecking::asIType); });
    }
}

void WebComposeEditor::startEngine()
{
    editorProfile();
}

bool WebComposeEditor::hasWarmed()
{
    return warmed() && warmed()->page;
}

void WebComposeEditor::releaseWarmed()
{
    if (warmed() && warmed()->page)
        delete warmed()->page.data();
    warmed().reset();
}

WebComposeEditor::WebComposeEditor(
    RichTextController &controller, const QString &html, const Options &options, QWidget *parent)
    : ComposeEditor(parent)
    , m_controller(controller)
    , m_options(options)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_view = new QWebEngineView(this);
    m_view->setContextMenuPolicy(Qt::CustomContextMenu);
    layout->addWidget(m_view);
    // Only the editing commands: going back or reloading would throw the editor page away.
    connect(m_view, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        if (!m_page)
            return;
        auto *menu = new QMenu(this);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        addSpellingSuggestions(menu);
        for (QWebEnginePage::WebAction action :
            { QWebEnginePage::Undo, QWebEnginePage::Redo, QWebEnginePage::Cut, QWebEnginePage::Copy,
                QWebEnginePage::Paste, QWebEnginePage::PasteAndMatchStyle, QWebEnginePage::SelectAll })
            menu->addAction(m_page->action(action));
        menu->popup(m_view->mapToGlobal(at));
    });

    const auto [warmPage, warmBridge] = claimWarmed(options.font, options.allowsRemoteImages, options.checksSpelling);
    if (warmPage) {
        m_claimed = true;
        warmPage->setParent(this);
        attach(warmPage, warmBridge);
        // The body goes in when the window comes to the front, or shortly after in any case.
        m_lastPublished = html;
        m_pendingBody = html;
        m_awaitingFill = true;
        QTimer::singleShot(400, this, &WebComposeEditor::fillNow);
    } else {
        const auto [page, bridge] = makePage(this);
        attach(page, bridge);
        load(html);
    }
}

WebComposeEditor::~WebComposeEditor()
{
    if (m_bridge)
        m_bridge->disconnect(this);
    // The view lets go of the page before the page goes.
    delete m_view;
    m_view = nullptr;
    // The page answers its pending scripts as it goes: it goes while this is still an editor.
    if (m_page && m_page->parent() == this)
        delete m_page.data();
}

QWebEnginePage *WebComposeEditor::page() const
{
    return m_page;
}

bool WebComposeEditor::isReady() const
{
    return m_bridge && m_bridge->isReady() && isFilled();
}

void WebComposeEditor::attach(QWebEnginePage *page, EditorBridge *bridge)
{
    m_page = page;
    m_bridge = bridge;
    connect(bridge, &EditorBridge::changedReported, this, &WebComposeEditor::pageChanged);
    connect(bridge, &EditorBridge::stateReported, &m_controller, &RichTextController::apply);
    connect(bridge, &EditorBridge::readyReported, this, [this] {
        if (m_pendingBody && m_fillStarted)
            fill(*m_pendingBody);
    });
    connect(page, &QWebEnginePage::loadFinished, this, &WebComposeEditor::loadFinished);
    m_view->setPage(page);
    m_controller.setEditor(this);
    // A warmed page was built under the palette of its time.
    applyTheme();
}

void WebComposeEditor::applyTheme()
{
    if (!m_page)
        return;
    m_page->setBackgroundColor(pageBackground(palette()));
    m_page->runJavaScript(ComposeDocument::themeScript(palette()));
}

void WebComposeEditor::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange)
        applyTheme();
}

void WebComposeEditor::addSpellingSuggestions(QMenu *menu)
{
    const QWebEngineContextMenuRequest *request = m_view->lastContextMenuRequest();
    if (!request || request->misspelledWord().isEmpty() || request->spellCheckerSuggestions().isEmpty())
        return;
    for (const QString &suggestion : request->spellCheckerSuggestions()) {
        QAction *action = menu->addAction(QString(suggestion).replace(u'&', QStringLiteral("&&")));
        connect(action, &QAction::triggered, this, [this, suggestion] {
            if (m_page)
                m_page->replaceMisspelledWord(suggestion);
        });
    }
    menu->addSeparator();
}

void WebComposeEditor::setChecksSpelling(bool checks)
{
    if (m_options.checksSpelling == checks)
        return;
    m_options.checksSpelling = checks;
    if (m_page)
        m_page->runJavaScript(ComposeDocument::spellcheckScript(checks));
}

bool WebComposeEditor::runScript(const QString &script, std::function<void(const QVariant &)> done)
{
    if (!m_page)
        return false;
    if (!done) {
        m_page->runJavaScript(script);
        return true;
    }
    auto answer = std::make_shared<std::function<void(const QVariant &)>>(std::move(done));
    const auto finish = [answer](const QVariant &value) {
        if (*answer)
            std::exchange(*answer, {})(value);
    };
    // A page that goes away before it answers gives an invalid value rather than a wait without end.
    QObject::connect(m_page.data(), &QObject::destroyed, [finish] { finish(QVariant()); });
    m_page->runJavaScript(script, finish);
    return true;
}

void WebComposeEditor::focusPage()
{
    m_view->setFocus();
}

void WebComposeEditor::setHtml(const QString &html)
{
    m_controller.setEditor(this);
    if (html == m_lastPublished)
        return;
    load(html);
}

void WebComposeEditor::load(const QString &html)
{
    m_lastPublished = html;
    m_bridge->reset();
    QString page = ComposeDocument::page(html, m_options.font, m_options.allowsRemoteImages, m_options.checksSpelling,
        m_options.takesFocusOnLoad, palette());
    m_pendingBody.reset();
    m_awaitingFill = false;
    m_fillStarted = false;
    if (page.size() > largestInlinePage) {
        page = ComposeDocument::page(
            QString(), m_options.font, m_options.allowsRemoteImages, m_options.checksSpelling, false, palette());
        m_pendingBody = html;
        m_awaitingFill = true;
        m_fillStarted = true;
    }
    m_page->setHtml(page, QUrl());
}

void WebComposeEditor::fillNow()
{
    if (m_fillStarted || !m_pendingBody)
        return;
    m_fillStarted = true;
    if (m_watchedWindow)
        m_watchedWindow->removeEventFilter(this);
    if (m_bridge->isReady())
        fill(*m_pendingBody);
}

void WebComposeEditor::fill(const QString &html)
{
    m_pendingBody.reset();
    const QByteArray json = QJsonDocument(QJsonArray { html }).toJson(QJsonDocument::Compact);
    const QString script
        = QStringLiteral("window.ostrel && window.ostrel.setBody(") + QString::fromUtf8(json) + QStringLiteral("[0])");
    QPointer<WebComposeEditor> self(this);
    const bool focus = m_options.takesFocusOnLoad;
    m_page->runJavaScript(script, [self, focus](const QVariant &) {
        if (!self)
            return;
        self->m_awaitingFill = false;
        if (focus && self->m_page && self->m_view) {
            self->m_view->setFocus();
            self->m_page->runJavaScript(QStringLiteral("window.ostrel && window.ostrel.focusStart()"));
        }
    });
}

void WebComposeEditor::pageChanged(const QString &html)
{
    if (m_awaitingFill)
        return;
    m_lastPublished = html;
    emit htmlChanged(html);
}

void WebComposeEditor::loadFinished(bool ok)
{
    if (!ok || !m_page)
        return;
    applyTheme();
    // The setting may have changed while the page loaded.
    m_page->runJavaScript(ComposeDocument::spellcheckScript(m_options.checksSpelling));
    m_page->runJavaScript(QStringLiteral("window.ostrel && window.ostrel.report()"));
    if (m_options.takesFocusOnLoad && !m_awaitingFill) {
        m_view->setFocus();
        m_page->runJavaScript(QStringLiteral("window.ostrel && window.ostrel.focusStart()"));
    }
}

void WebComposeEditor::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_pendingBody || m_fillStarted)
        return;
    QWidget *top = window();
    if (top->isActiveWindow()) {
        fillNow();
        return;
    }
    if (m_watchedWindow != top) {
        if (m_watchedWindow)
            m_watchedWindow->removeEventFilter(this);
        m_watchedWindow = top;
        top->installEventFilter(this);
    }
}

bool WebComposeEditor::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_watchedWindow && event->type() == QEvent::WindowActivate)
        fillNow();
    return QWidget::eventFilter(watched, event);
}

} // namespace ostrel
