/*
 * Finds the part of a stored signature to insert by matching tags as text, without parsing the
 * HTML.
 */
#include "preferences/SignatureFragment.h"

#include <QtCore/QRegularExpression>

namespace ostrel {

QString signatureFragment(const QString &html)
{
    static const QRegularExpression document(
        QStringLiteral(R"(^\s*(?:<!doctype\b|<html\b))"), QRegularExpression::CaseInsensitiveOption);
    if (!document.match(html).hasMatch())
        return html;
    static const QRegularExpression body(QStringLiteral(R"(<body\b[^>]*>)"), QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch opening = body.match(html);
    // A document without a body tag contributes nothing.
    if (!opening.hasMatch())
        return QString();
    const qsizetype start = opening.capturedEnd();
    // The last closing tag counts; if it is absent (-1) or precedes the opening one, the rest of
    // the text is taken.
    qsizetype end = html.lastIndexOf(QStringLiteral("</body"), -1, Qt::CaseInsensitive);
    if (end < start)
        end = html.size();
    return html.mid(start, end - start).trimmed();
}

} // namespace ostrel
