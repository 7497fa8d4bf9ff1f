#include "ui/compose/ComposeDocument.h"

#include <QtCore/QFile>
#include <QtCore/QUuid>
#include <QtGui/QFont>
#include <cmath>

namespace ostrel {

namespace {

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
    static const QString text = resourceText(QStringLiteral(":/qtwebchannel/qwebchannel.js")) + QLatin1Char('\n')
        + resourceText(QStringLiteral(":/ostrel/compose/bridge.js"));
    return text;
}

// A family name inside a double-quoted CSS string in a style element: quotes and backslashes escaped,
// and nothing that could close the element.
QString cssString(QString name)
{
    name.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    name.replace(QLatin1Char('"'), QLatin1String("\\\""));
    name.remove(QLatin1Char('<'));
    name.remove(QLatin1Char('\n'));
    name.remove(QLatin1Char('\r'));
    return name;
}

} // namespace

QString ComposeDocument::family(const QFont &font)
{
    return font.family().isEmpty() ? font.defaultFamily() : font.family();
}

int ComposeDocument::pixelSize(const QFont &font)
{
    const double size = font.pointSizeF() > 0 ? font.pointSizeF() : double(font.pixelSize());
    return int(std::round(size));
}

QString ComposeDocument::page(
    const QString &body, const QFont &font, bool allowsRemoteImages, bool spellcheck, bool takesFocus)
{
    const QString nonce = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const QString images = allowsRemoteImages ? QStringLiteral("data: cid: https:") : QStringLiteral("data: cid:");
    const QString size = QString::number(pixelSize(font)) + QStringLiteral("px");

    QString page;
    page.reserve(body.size() + scriptText().size() + 2048);
    page += QStringLiteral("<!DOCTYPE html>\n<html><head>\n<meta charset=\"utf-8\">\n"
                           "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; img-src ")
        + images + QStringLiteral("; style-src 'unsafe-inline'; font-src data:; script-src 'nonce-") + nonce
        + QStringLiteral("';\">\n");
    page += QStringLiteral("<style>\n"
                           "html, body { margin: 0; padding: 0; height: 100%; background: #ffffff; }\n"
                           "#editor { outline: none; min-height: 100%; box-sizing: border-box; "
                           "padding: 12px 16px 40px 16px; font-family: \"")
        + cssString(family(font)) + QStringLiteral("\", system-ui, Helvetica, Arial, sans-serif; font-size: ") + size
        + QStringLiteral("; color: #1d1d1f; line-height: 1.45; overflow-wrap: anywhere; }\n"
                         "#editor img { max-width: 100%; height: auto; }\n"
                         "#editor table { max-width: 100%; }\n"
                         "#editor blockquote[type=cite] { margin: 0 0 0 8px; padding-left: 12px; "
                         "border-left: 2px solid #c8c8cc; color: #4a4a4f; }\n"
                         "#editor a { color: #0a66d0; }\n"
                         "</style>\n</head><body>\n");
    page += QStringLiteral("<div id=\"editor\" contenteditable=\"true\" spellcheck=\"")
        + (spellcheck ? QStringLiteral("true") : QStringLiteral("false")) + QStringLiteral("\">");
    page += body;
    page += QStringLiteral("</div>\n<script nonce=\"") + nonce + QStringLiteral("\">\n(function () {\n");
    page += scriptText();
    if (takesFocus)
        page += QStringLiteral("setTimeout(function () { window.ostrel.focusStart(); }, 0);\n");
    page += QStringLiteral("})();\n</script>\n</body></html>\n");
    return page;
}

} // namespace ostrel
