#pragma once
// The web view that edits a message body in the compose page (ComposeDocument), kept in step with the
// draft in both directions: the page's "changed" reports write the body (htmlChanged), and a body the
// program changes itself (setHtml) reloads the page. Beside it, a pool of one warmed page: an empty
// editor page loaded ahead of time, which the next editor with the same font and flags takes over so
// that it shows at once.
//
// A body handed over before the page's bridge is up waits here and goes in when it is; until then the
// page's own reports are not taken as the body, so a warmed empty page never overwrites a draft.
//
// The pages check spelling in the user's languages (SpellingDictionaries) where their flag says so;
// the warmed page follows the shared "compose.spelling" setting. The context menu on a misspelled word
// offers the dictionary's suggestions.

#include "ui/compose/ComposeEditor.h"

#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtGui/QFont>
#include <optional>

class QMenu;
class QWebEngineView;
class QWebEnginePage;
class QWebChannel;

namespace ostrel {

class EditorBridge;
class MailLog;
class RichTextController;

class WebComposeEditor : public ComposeEditor {
    Q_OBJECT
public:
    WebComposeEditor(
        RichTextController &controller, const QString &html, const Options &options, QWidget *parent = nullptr);
    ~WebComposeEditor() override;

    const QString &html() const override { return m_lastPublished; }
    void setHtml(const QString &html) override;
    void notePublished(const QString &html) override { m_lastPublished = html; }
    // The flags of the page, for a later reload.
    void setOptions(const Options &options) { m_options = options; }
    void setChecksSpelling(bool checks) override;
    bool runScript(const QString &script, std::function<void(const QVariant &)> done = {}) override;
    void focusPage() override;

    QWebEngineView *view() const { return m_view; }
    QWebEnginePage *page() const;
    // Whether this editor took over the warmed page rather than loading its own.
    bool claimedWarmed() const { return m_claimed; }
    // True once the draft's body is in the page (always for a page loaded with it).
    bool isFilled() const { return !m_pendingBody && !m_awaitingFill; }
    // The page's bridge is up and holds the body: the page answers commands from now on.
    bool isReady() const;

    // Loads an empty page into the pool unless it holds one. Missing arguments come from the shared
    // preferences. `log` receives the mismatch lines of later claims (the shared log when none).
    static void warmUp(std::optional<QFont> font = std::nullopt, std::optional<bool> allowsRemoteImages = std::nullopt,
        std::optional<bool> spellcheck = std::nullopt);
    static bool hasWarmed();
    // Starts the web engine with the editors' profile: the longest part of the first page, which
    // warmUp would otherwise spend in the same turn of the event loop as the page.
    static void startEngine();
    // Drops the pooled page (before the web engine goes down at exit).
    static void releaseWarmed();
    static void setLog(MailLog *log);
    // A point size as the mismatch line writes it: shortest exact form with a fractional digit.
    static QString sizeText(double size);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    // The page follows the palette (a dark desktop gets a dark page); its colours stay out of the body.
    void changeEvent(QEvent *event) override;

private:
    void attach(QWebEnginePage *page, EditorBridge *bridge);
    // On a word the engine marked as misspelled: its dictionary's suggestions, each replacing the word.
    void addSpellingSuggestions(QMenu *menu);
    void load(const QString &html);
    void fill(const QString &html);
    void fillNow();
    void pageChanged(const QString &html);
    void loadFinished(bool ok);
    void applyTheme();

    RichTextController &m_controller;
    Options m_options;
    QWebEngineView *m_view = nullptr;
    QPointer<QWebEnginePage> m_page;
    EditorBridge *m_bridge = nullptr;
    QString m_lastPublished;
    std::optional<QString> m_pendingBody; // waits for the page's bridge
    bool m_awaitingFill = false; // the page's reports are not the body yet
    bool m_claimed = false;
    bool m_fillStarted = false;
    QPointer<QWidget> m_watchedWindow;
};

} // namespace ostrel
