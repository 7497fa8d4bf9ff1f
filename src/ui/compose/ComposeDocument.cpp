/*
 * Builds the compose page as one HTML string and the small scripts that later adjust a loaded
 * page. page() puts together the security policy, the fixed style sheet, the theme sheet, the
 * empty editor element carrying the body in an attribute, and the script. The colours come from
 * theme() by way of themeStyle(), which both the new page and themeScript() use, so a fresh page
 * and a recoloured one get the same rules. Nothing is kept between calls except the script text,
 * which is read once.
 */
#include "ui/compose/ComposeDocument.h"

#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QUuid>
#include <QtGui/QFont>
#include <QtGui/QGuiApplication>
#include <QtGui/QPalette>
#include <cmath>

namespace ostrel {

namespace {

// A resource that cannot be opened ends the program through qFatal, so callers need no error path.
QString resourceText(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("The compose editor's resource %s is missing from the build", qPrintable(path));
    return QString::fromUtf8(file.readAll());
}

// The web channel's client and our bridge, read once: every page pastes both into its one script.
const QString &scriptText()
{
    // The line break between the two sources keeps a line comment at the end of the first from
    // swallowing the start of the second.
    static const QString text = resourceText(QStringLiteral(":/qtwebchannel/qwebchannel.js")) + QLatin1Char('\n')
        + resourceText(QStringLiteral(":/ostrel/compose/bridge.js"));
    return text;
}

// A family name inside a double-quoted CSS string in a style element: quotes and backslashes escaped,
// and nothing that could close the element.
QString cssString(QString name)
{
    // Backslashes go first. A name holding a quote becomes backslash, quote; in the other order
    // that new backslash would be doubled, and the quote would end the CSS string.
    name.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    name.replace(QLatin1Char('"'), QLatin1String("\\\""));
    name.remove(QLatin1Char('<'));
    name.remove(QLatin1Char('\n'));
    name.remove(QLatin1Char('\r'));
    return name;
}

// Blends each channel in a straight line and returns the #rrggbb text: 0 gives a, 1 gives b, and
// channels of 200 and 100 with an amount of 0.7 give 60 + 70 = 130.
QString mix(const QColor &a, const QColor &b, double amountOfB)
{
    return QColor::fromRgbF(float(a.redF() * (1 - amountOfB) + b.redF() * amountOfB),
        float(a.greenF() * (1 - amountOfB) + b.greenF() * amountOfB),
        float(a.blueF() * (1 - amountOfB) + b.blueF() * amountOfB))
        .name();
}

} // namespace

QVariantMap ComposeDocument::theme(const QPalette &palette)
{
    const QColor base = palette.color(QPalette::Active, QPalette::Base);
    const QColor text = palette.color(QPalette::Active, QPalette::Text);
    // The palette counts as light when its text is no lighter than its background, so equal
    // lightness is light too. The light colours are fixed; the palette's own are read only for the
    // dark case.
    if (text.lightness() <= base.lightness()) {
        return { { QStringLiteral("scheme"), QStringLiteral("light") },
            { QStringLiteral("background"), QStringLiteral("#ffffff") },
            { QStringLiteral("text"), QStringLiteral("#1d1d1f") },
            { QStringLiteral("quoteBorder"), QStringLiteral("#c8c8cc") },
            { QStringLiteral("quoteText"), QStringLiteral("#4a4a4f") },
            { QStringLiteral("link"), QStringLiteral("#0a66d0") } };
    }
    // The quote border lies 70 percent of the way to the background, so it stays faint, while
    // quoted text moves only 30 percent and stays readable.
    return { { QStringLiteral("scheme"), QStringLiteral("dark") }, { QStringLiteral("background"), base.name() },
        { QStringLiteral("text"), text.name() }, { QStringLiteral("quoteBorder"), mix(text, base, 0.7) },
        { QStringLiteral("quoteText"), mix(text, base, 0.3) },
        { QStringLiteral("link"), palette.color(QPalette::Active, QPalette::Link).name() } };
}

QString ComposeDocument::themeStyle(const QPalette &palette)
{
    // The roles looked up below must match the keys theme() returns: an unknown role gives an
    // empty string and so a CSS rule without a value.
    const QVariantMap colours = theme(palette);
    const auto colour = [&](const char *role) { return colours.value(QLatin1String(role)).toString(); };
    return QStringLiteral(":root { color-scheme: ") + colour("scheme")
        + QStringLiteral("; }\nhtml, body { background: ") + colour("background")
        + QStringLiteral("; }\n#editor { color: ") + colour("text")
        + QStringLiteral("; }\n#editor blockquote[type=cite] { border-left-color: ") + colour("quoteBorder")
        + QStringLiteral("; color: ") + colour("quoteText") + QStringLiteral("; }\n#editor a { color: ")
        + colour("link") + QStringLiteral("; }\n");
}

QString ComposeDocument::themeScript(const QPalette &palette)
{
    // Wrapping the style text in a JSON array lets QJsonDocument escape its quotes and line
    // breaks. The script then takes element [0], so setTheme receives one plain string.
    const QByteArray json = QJsonDocument(QJsonArray { themeStyle(palette) }).toJson(QJsonDocument::Compact);
    // The test on window.ostrel makes the script do nothing on a page whose bridge is not there,
    // instead of raising an error.
    return QStringLiteral("window.ostrel && window.ostrel.setTheme(") + QString::fromUtf8(json)
        + QStringLiteral("[0])");
}

QString ComposeDocument::spellcheckScript(bool spellcheck)
{
    return spellcheck ? QStringLiteral("window.ostrel && window.ostrel.setSpellcheck(true)")
                      : QStringLiteral("window.ostrel && window.ostrel.setSpellcheck(false)");
}

QString ComposeDocument::family(const QFont &font)
{
    return font.family().isEmpty() ? font.defaultFamily() : font.family();
}

int ComposeDocument::pixelSize(const QFont &font)
{
    // A font sized in pixels reports -1 points, and then its pixel size is used. Points are taken
    // as CSS pixels one to one: 13 points give 13px, and 12.5 give 13px.
    const double size = font.pointSizeF() > 0 ? font.pointSizeF() : double(font.pixelSize());
    return int(std::round(size));
}

QString ComposeDocument::page(
    const QString &body, const QFont &font, bool allowsRemoteImages, bool spellcheck, bool takesFocus)
{
    return page(body, font, allowsRemoteImages, spellcheck, takesFocus, QGuiApplication::palette());
}

QString ComposeDocument::page(const QString &body, const QFont &font, bool allowsRemoteImages, bool spellcheck,
    bool takesFocus, const QPalette &palette)
{
    // One value serves both the policy and the script element below. They must be equal, or the
    // browser refuses the page's script and the editor stays empty.
    const QString nonce = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const QString images = allowsRemoteImages ? QStringLiteral("data: cid: https:") : QStringLiteral("data: cid:");
    const QString size = QString::number(pixelSize(font)) + QStringLiteral("px");
    QString page;
    // Only a hint that saves reallocations: an eighth of the body for characters that grow when
    // escaped, and 2048 for the fixed markup. A longer page still grows as needed.
    page.reserve(body.size() + body.size() / 8 + scriptText().size() + 2048);
    // Everything is denied first and then allowed by kind. Inline styles must be allowed, since
    // the page's own style elements and the style attributes inside a message depend on them.
    page += QStringLiteral("<!DOCTYPE html>\n<html><head>\n<meta charset=\"utf-8\">\n"
                           "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; img-src ")
        + images + QStringLiteral("; style-src 'unsafe-inline'; font-src data:; script-src 'nonce-") + nonce
        + QStringLiteral("';\">\n");
    page += QStringLiteral("<style>\n"
                           "html, body { margin: 0; padding: 0; height: 100%; }\n"
                           "#editor { outline: none; min-height: 100%; box-sizing: border-box; "
                           "padding: 12px 16px 40px 16px; font-family: \"")
        + cssString(family(font)) + QStringLiteral("\", system-ui, sans-serif; font-size: ") + size
        + QStringLiteral("; line-height: 1.45; overflow-wrap: anywhere; }\n"
                         "#editor img { max-width: 100%; height: auto; }\n"
                         "#editor table { max-width: 100%; }\n"
                         "#editor blockquote[type=cite] { margin: 0 0 0 8px; padding-left: 12px; "
                         "border-left: 2px solid; }\n"
                         "</style>\n");
    // The colours in a sheet of their own, which a palette change replaces on a loaded page.
    page += QStringLiteral("<style id=\"ostrel-theme\">\n") + themeStyle(palette)
        + QStringLiteral("</style>\n</head><body>\n");
    // The element starts without content; the body waits in data-body until the script moves it
    // into the editor.
    page += QStringLiteral("<div id=\"editor\" contenteditable=\"true\" spellcheck=\"")
        + (spellcheck ? QStringLiteral("true") : QStringLiteral("false"))
        + QStringLiteral("\" data-body=\"")
        // The attribute's text: quotes, ampersands and angle brackets as references, so the parser
        // reads the body as data whatever it holds, markup, comments and all.
        + body.toHtmlEscaped() + QStringLiteral("\"></div>\n<script nonce=\"") + nonce
        + QStringLiteral("\">\n(function () {\n");
    // Pasted inside a function, so that names declared by the two sources stay out of the page's
    // global scope. What the program calls later has to hang on window.ostrel.
    page += scriptText();
    // The zero timeout puts the focus call off until the running script has finished.
    if (takesFocus)
        page += QStringLiteral("setTimeout(function () { window.ostrel.focusStart(); }, 0);\n");
    page += QStringLiteral("})();\n</script>\n</body></html>\n");
    return page;
}

} // namespace ostrel
