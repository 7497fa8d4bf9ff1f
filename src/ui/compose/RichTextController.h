#pragma once
// The program's handle on one editor page: the formatting at the selection as the page last reported
// it (what the format bar shows), the formatting commands sent to the page's window.ostrel, and the
// page's current HTML on demand. A compose view owns one for its life, and so does a signature editor.
// The editor is held weakly: once it is gone, commands are dropped and no HTML is given.

#include <QCoroTask>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QUrl>
#include <QtCore/QVariantMap>
#include <QtGui/QColor>
#include <optional>

namespace ostrel {

class ComposeEditor;

class RichTextController : public QObject {
    Q_OBJECT
public:
    enum class TextAlignmentChoice { left, center, right, justify };
    static QString rawValue(TextAlignmentChoice choice);
    static std::optional<TextAlignmentChoice> alignmentFromRawValue(const QString &raw);

    // The observed properties; a store of an equal value is silent.
    enum class Property { isBold, isItalic, isUnderlined, isStruckThrough, fontFamily, fontSize, textColor, alignment };
    Q_ENUM(Property)

    explicit RichTextController(QObject *parent = nullptr);

    // The editor whose page the commands go to.
    ComposeEditor *editor() const;
    void setEditor(ComposeEditor *editor);

    bool isBold() const { return m_isBold; }
    bool isItalic() const { return m_isItalic; }
    bool isUnderlined() const { return m_isUnderlined; }
    bool isStruckThrough() const { return m_isStruckThrough; }
    const QString &fontFamily() const { return m_fontFamily; }
    double fontSize() const { return m_fontSize; }
    // The colour last chosen; until one is, the palette's text colour of the moment, so that it follows
    // a switch between light and dark as the page's default text does.
    QColor textColor() const;
    TextAlignmentChoice alignment() const { return m_alignment; }

    void setFontFamily(const QString &family);
    void setFontSize(double pixels);
    void toggleBold();
    void toggleItalic();
    void toggleUnderline();
    void toggleStrikethrough();
    // Remembers the colour (the page does not report colours) and sends it.
    void setTextColor(const QColor &color);
    // No colour: the highlight is taken away ("transparent").
    void setHighlight(const std::optional<QColor> &color);
    void clearFormatting();
    // Shows the new alignment at once, before the page reports it.
    void setAlignment(TextAlignmentChoice choice);
    void toggleList(bool ordered);
    // A step above 0 indents, anything else outdents.
    void adjustIndent(double step);
    void setLink(const QUrl &url);
    void insert(const QString &text);
    // Gives the page the keyboard focus and asks whoever shows the emoji choice to show it.
    void showEmojiPicker();

    // The page's HTML at this moment, without its 300 ms pause; none without a page, when the script
    // fails or gives something other than text.
    QCoro::Task<std::optional<QString>> currentHTML();

    // One "state" report of the page. Styles missing from it are off; an empty family, a size of 0 or
    // an unknown alignment leave what was known.
    void apply(const QVariantMap &state);

    // The script texts the page is sent.
    static QString execCall(const QString &command, const std::optional<QString> &value);
    static QString fontSizeCall(double pixels);
    // "#RRGGBB" in sRGB; an invalid colour gives black.
    static QString hex(const QColor &color);

signals:
    void changed(ostrel::RichTextController::Property property);
    void emojiPickerRequested();

private:
    void exec(const QString &command, const std::optional<QString> &value = std::nullopt);
    void evaluate(const QString &script);
    template <class T> void assign(T &field, const T &value, Property property)
    {
        if (field == value)
            return;
        field = value;
        emit changed(property);
    }

    QPointer<ComposeEditor> m_editor;
    bool m_isBold = false;
    bool m_isItalic = false;
    bool m_isUnderlined = false;
    bool m_isStruckThrough = false;
    QString m_fontFamily = QStringLiteral("Helvetica");
    double m_fontSize = 14;
    std::optional<QColor> m_textColor;
    TextAlignmentChoice m_alignment = TextAlignmentChoice::left;
};

} // namespace ostrel
