/*
 * Drives the rich-text page of a ComposeEditor with script calls and mirrors the formatting that
 * the page reports. Commands become script text in execCall or fontSizeCall and leave through
 * evaluate; state comes back through apply, which updates the properties. Text colour and
 * alignment are also stored as soon as they are set, whereas the other commands leave the
 * properties to the next apply.
 */
#include "ui/compose/RichTextController.h"

#include "ui/compose/ComposeEditor.h"

#include <QCoroFuture>
#include <QtCore/QPromise>
#include <QtGui/QGuiApplication>
#include <QtGui/QPalette>
#include <cmath>
#include <memory>

namespace ostrel {

namespace {

// Goes by the stored type, not by what QVariant could convert, so the string "14" does not count
// as a number.
bool isNumber(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return true;
    default:
        return false;
    }
}

// A missing key, or a value that is not a real boolean such as 1 or "true", reads as off.
bool flag(const QVariantMap &state, const QString &key)
{
    const QVariant value = state.value(key);
    return value.typeId() == QMetaType::Bool && value.toBool();
}

} // namespace

QString RichTextController::rawValue(TextAlignmentChoice choice)
{
    switch (choice) {
    case TextAlignmentChoice::left:
        return QStringLiteral("left");
    case TextAlignmentChoice::center:
        return QStringLiteral("center");
    case TextAlignmentChoice::right:
        return QStringLiteral("right");
    case TextAlignmentChoice::justify:
        return QStringLiteral("justify");
    }
    return {};
}

// Searches through rawValue, so both directions share one set of names. The match is exact and
// case-sensitive: "Left" finds nothing.
std::optional<RichTextController::TextAlignmentChoice> RichTextController::alignmentFromRawValue(const QString &raw)
{
    for (TextAlignmentChoice choice : { TextAlignmentChoice::left, TextAlignmentChoice::center,
             TextAlignmentChoice::right, TextAlignmentChoice::justify })
        if (rawValue(choice) == raw)
            return choice;
    return std::nullopt;
}

RichTextController::RichTextController(QObject *parent)
    : QObject(parent)
{
}

QColor RichTextController::textColor() const
{
    if (m_textColor)
        return *m_textColor;
    // A palette needs a QGuiApplication; under a plain QCoreApplication, or with no application at
    // all, black is used.
    return qobject_cast<QGuiApplication *>(QCoreApplication::instance())
        ? QGuiApplication::palette().color(QPalette::Text)
        : QColor(Qt::black);
}

ComposeEditor *RichTextController::editor() const
{
    return m_editor;
}

void RichTextController::setEditor(ComposeEditor *editor)
{
    m_editor = editor;
}

// Builds the call as text: "bold" without a value passes undefined, and the value it's is written
// as 'it\'s'. The command goes in as it stands, so it has to be a plain name like those used
// below.
QString RichTextController::execCall(const QString &command, const std::optional<QString> &value)
{
    QString argument = QStringLiteral("undefined");
    if (value) {
        QString escaped = *value;
        // Backslashes have to be doubled first; done later, this would also double the ones added
        // for quotes and line breaks.
        escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
        escaped.replace(QLatin1Char('\''), QLatin1String("\\'"));
        escaped.replace(QLatin1Char('\n'), QLatin1String("\\n"));
        argument = QLatin1Char('\'') + escaped + QLatin1Char('\'');
    }
    return QStringLiteral("window.ostrel.exec('") + command + QStringLiteral("', ") + argument + QLatin1Char(')');
}

QString RichTextController::fontSizeCall(double pixels)
{
    // The page gets whole pixels: 13.5 is sent as 14.
    return QStringLiteral("window.ostrel.setFontSize(") + QString::number(qint64(std::round(pixels)))
        + QLatin1Char(')');
}

// Alpha is dropped and an invalid colour becomes black. Each component is scaled to 0 to 255 and
// rounded, so 0.2 gives 51, written 33.
QString RichTextController::hex(const QColor &color)
{
    const QColor rgb = color.isValid() ? color.toRgb() : QColor(Qt::black);
    auto component = [](double value) { return int(std::round(value * 255)); };
    return QString::asprintf("#%02X%02X%02X", component(rgb.redF()), component(rgb.greenF()), component(rgb.blueF()));
}

void RichTextController::evaluate(const QString &script)
{
    // Without an editor the script is dropped, not kept for later.
    if (m_editor)
        m_editor->runScript(script);
}

void RichTextController::exec(const QString &command, const std::optional<QString> &value)
{
    evaluate(execCall(command, value));
}

void RichTextController::setFontFamily(const QString &family)
{
    exec(QStringLiteral("fontName"), family);
}

void RichTextController::setFontSize(double pixels)
{
    evaluate(fontSizeCall(pixels));
}

void RichTextController::toggleBold()
{
    exec(QStringLiteral("bold"));
}

void RichTextController::toggleItalic()
{
    exec(QStringLiteral("italic"));
}

void RichTextController::toggleUnderline()
{
    exec(QStringLiteral("underline"));
}

void RichTextController::toggleStrikethrough()
{
    exec(QStringLiteral("strikeThrough"));
}

void RichTextController::setTextColor(const QColor &color)
{
    // Stored here because apply carries no colour from the page.
    assign(m_textColor, std::optional<QColor>(color), Property::textColor);
    exec(QStringLiteral("foreColor"), hex(color));
}

void RichTextController::setHighlight(const std::optional<QColor> &color)
{
    // No colour means removing the highlight, which is sent as a transparent one.
    exec(QStringLiteral("hiliteColor"), color ? hex(*color) : QStringLiteral("transparent"));
}

void RichTextController::clearFormatting()
{
    exec(QStringLiteral("removeFormat"));
}

void RichTextController::setAlignment(TextAlignmentChoice choice)
{
    // Stored without waiting for the page; a later apply that names an alignment replaces it.
    assign(m_alignment, choice, Property::alignment);
    switch (choice) {
    case TextAlignmentChoice::left:
        exec(QStringLiteral("justifyLeft"));
        break;
    case TextAlignmentChoice::center:
        exec(QStringLiteral("justifyCenter"));
        break;
    case TextAlignmentChoice::right:
        exec(QStringLiteral("justifyRight"));
        break;
    case TextAlignmentChoice::justify:
        exec(QStringLiteral("justifyFull"));
        break;
    }
}

void RichTextController::toggleList(bool ordered)
{
    exec(ordered ? QStringLiteral("insertOrderedList") : QStringLiteral("insertUnorderedList"));
}

// Only the sign of the step matters: 0.5 and 3 both indent once, and zero or less outdents.
void RichTextController::adjustIndent(double step)
{
    exec(step > 0 ? QStringLiteral("indent") : QStringLiteral("outdent"));
}

void RichTextController::setLink(const QUrl &url)
{
    // The encoded form is sent, so a space in the path goes out as %20.
    exec(QStringLiteral("createLink"), url.toString(QUrl::FullyEncoded));
}

void RichTextController::insert(const QString &text)
{
    exec(QStringLiteral("insertText"), text);
}

void RichTextController::showEmojiPicker()
{
    // The page gets the focus before the signal goes out, so it already has it when a receiver
    // opens the picker.
    if (m_editor)
        m_editor->focusPage();
    emit emojiPickerRequested();
}

// Asks the page for its HTML and suspends until the answer arrives. The result is empty when there
// is no editor, when the script could not be run, or when the answer is not a string; an empty
// string from the page is still a result.
QCoro::Task<std::optional<QString>> RichTextController::currentHTML()
{
    if (!m_editor)
        co_return std::nullopt;
    struct Pending {
        QPromise<std::optional<QString>> promise;
    };
    // QPromise can be moved but not copied, so the callback shares it through a pointer, which
    // also keeps it alive until the answer comes.
    auto pending = std::make_shared<Pending>();
    pending->promise.start();
    QFuture<std::optional<QString>> future = pending->promise.future();
    // The editor answers once, with an invalid value when its page goes before the script ends.
    const bool ran = m_editor->runScript(QStringLiteral("window.ostrel.html()"), [pending](const QVariant &result) {
        pending->promise.addResult(
            result.typeId() == QMetaType::QString ? std::optional(result.toString()) : std::nullopt);
        pending->promise.finish();
    });
    // Awaiting the future here could wait forever, since a script that was not run brings no
    // answer to finish it.
    if (!ran)
        co_return std::nullopt;
    co_return co_await future;
}

// The four toggles are overwritten on each call, a missing one counting as off, while family, size
// and alignment keep their last value unless a usable one arrives. A state with only bold true and
// size 0 turns bold on, the other three off, and leaves the size as it was.
void RichTextController::apply(const QVariantMap &state)
{
    assign(m_isBold, flag(state, QStringLiteral("bold")), Property::isBold);
    assign(m_isItalic, flag(state, QStringLiteral("italic")), Property::isItalic);
    assign(m_isUnderlined, flag(state, QStringLiteral("underline")), Property::isUnderlined);
    assign(m_isStruckThrough, flag(state, QStringLiteral("strike")), Property::isStruckThrough);
    const QVariant family = state.value(QStringLiteral("family"));
    if (family.typeId() == QMetaType::QString && !family.toString().isEmpty())
        assign(m_fontFamily, family.toString(), Property::fontFamily);
    const QVariant size = state.value(QStringLiteral("size"));
    if (isNumber(size) && size.toDouble() > 0)
        assign(m_fontSize, size.toDouble(), Property::fontSize);
    const QVariant alignment = state.value(QStringLiteral("alignment"));
    if (alignment.typeId() == QMetaType::QString)
        if (const std::optional<TextAlignmentChoice> choice = alignmentFromRawValue(alignment.toString()))
            assign(m_alignment, *choice, Property::alignment);
}

} // namespace ostrel
