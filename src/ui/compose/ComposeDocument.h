#pragma once
// The compose editor's page: one editable element, its style sheet, a content security policy that
// lets only the page's own script run, and that script, which bridges the page and the program.

#include <QtCore/QString>

class QFont;

namespace ostrel {

class ComposeDocument {
public:
    // The whole page for `body` (inserted as it stands). Each page has a fresh nonce, so nothing in the
    // body can carry a script that runs; images load from data: and cid: only, and from https: too
    // when remote images are allowed. With `takesFocus` the caret goes before the body's first
    // character once the script has run.
    static QString page(
        const QString &body, const QFont &font, bool allowsRemoteImages, bool spellcheck, bool takesFocus);

    // The family the page's style names: the font's family, else its default family.
    static QString family(const QFont &font);
    // The font's size in whole pixels, halves away from zero.
    static int pixelSize(const QFont &font);
};

} // namespace ostrel
