#pragma once
// The compose editor's page: one editable element, its style sheet, a content security policy that
// lets only the page's own script run, and that script, which bridges the page and the program.

#include <QtCore/QString>
#include <QtCore/QVariantMap>

class QFont;
class QPalette;

namespace ostrel {

class ComposeDocument {
public:
    // The whole page for `body`. The body travels as the text of an attribute, which the page's script
    // puts into the editor, so no body can end an element of the page, comment out its script or run
    // one of its own; each page has a fresh nonce, and images load from data: and cid: only, and from
    // https: too when remote images are allowed. With `takesFocus` the caret goes before the body's
    // first character once the script has run. The page's colours follow `palette` (the
    // application's when none is given).
    static QString page(
        const QString &body, const QFont &font, bool allowsRemoteImages, bool spellcheck, bool takesFocus);
    static QString page(const QString &body, const QFont &font, bool allowsRemoteImages, bool spellcheck,
        bool takesFocus, const QPalette &palette);

    // The page's colours for a palette, as CSS colour texts by role ("background", "text",
    // "quoteBorder", "quoteText", "link") and "scheme" ("light" or "dark"). A light palette keeps the
    // editor's own colours; a dark one takes the palette's. They style the page only and never enter
    // the body's HTML.
    static QVariantMap theme(const QPalette &palette);
    // The style rules that give the page those colours.
    static QString themeStyle(const QPalette &palette);
    // The script that gives a loaded page the palette's colours.
    static QString themeScript(const QPalette &palette);

    // The script that turns a loaded page's spelling checks on or off.
    static QString spellcheckScript(bool spellcheck);

    // The family the page's style names: the font's family, else its default family.
    static QString family(const QFont &font);
    // The font's size in whole pixels, halves away from zero.
    static int pixelSize(const QFont &font);
};

} // namespace ostrel
