#pragma once
// The behaviour of the reading pane: which message it shows (its own, or the model's opened one),
// what stands in the message column, whether the remote-content banner shows, what the body area
// holds, and the per-message state (remote content allowed, header details, the previewed
// attachment) that is reset whenever another message is shown.

#include "core/MessageItem.h"
#include "ui/message/AttachmentPreviewState.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <optional>

namespace ostrel {

class AttachmentStripPresenter;
class MailModel;

class ReadingPanePresenter : public QObject {
    Q_OBJECT
public:
    enum class Content { compose, placeholder, message };
    enum class Body { web, spinner, text };

    // With an item the pane shows that message and never the inline draft (a message window);
    // without one it follows the model's opened message (the main window).
    explicit ReadingPanePresenter(
        MailModel &model, std::optional<MessageItem> item = std::nullopt, QObject *parent = nullptr);

    MailModel &model() const;
    std::optional<MessageItem> shown() const;
    void setItem(const std::optional<MessageItem> &item);
    bool followsModel() const { return m_follows; }

    Content content() const;
    static QString placeholderText() { return QStringLiteral("No Message Selected"); }
    bool showsRawHeaders() const;
    QList<EmailBodyPart> attachments() const;
    // The attachment strip's behaviour for the message shown (none without one). It is kept while newer
    // copies of the same message are shown, so an alert, a prompt or a running save outlives the strip
    // being made anew; another message gets a new one.
    AttachmentStripPresenter *attachmentStrip();
    bool showsBanner() const;
    // The same for HTML already asked of the model (a 200 KB page is not rendered twice per update).
    bool showsBanner(const std::optional<QString> &rendered) const;
    static QString bannerText() { return QStringLiteral("Remote content is blocked in this message."); }
    Body body() const { return body(html()); }
    Body body(const std::optional<QString> &rendered) const;
    // The HTML the web view shows, with the images of the message's own account.
    std::optional<QString> html() const;
    bool remoteAllowed() const;
    QString bodyText() const;

    bool allowRemoteContent() const { return m_allowRemoteContent; }
    void loadRemoteContent();
    void alwaysLoadRemoteContent();
    bool showDetails() const { return m_showDetails; }
    void setShowDetails(bool show);
    const std::optional<AttachmentPreviewState> &preview() const { return m_preview; }
    void setPreview(const std::optional<AttachmentPreviewState> &preview);
    double previewHeight() const;
    void setPreviewHeight(double height);
    // Copies the previewed file into the downloads folder under a free name and reveals it; a failure
    // becomes the model's error text. Nothing happens before the file has arrived.
    void savePreviewedFile();

signals:
    void changed();

private:
    std::optional<QString> shownKey() const;
    void followModel();
    void showChanged();
    // What the shown message renders to, worked out once for the message, the search's highlight
    // terms and the images the model holds: a refresh for the loading flag or a setting reuses it.
    struct Rendered {
        MessageItem item;
        QStringList terms;
        qsizetype images = 0;
        std::optional<QString> html;
        std::optional<bool> remote; // whether `html` references remote content, once asked
        std::optional<QList<EmailBodyPart>> attachments; // once asked
    };
    Rendered *rendered() const;

    QPointer<MailModel> m_model;
    std::optional<MessageItem> m_item;
    bool m_follows;
    std::optional<QString> m_key;
    bool m_allowRemoteContent = false;
    bool m_showDetails = false;
    bool m_searchPending = false;
    std::optional<AttachmentPreviewState> m_preview;
    QPointer<AttachmentStripPresenter> m_strip;
    mutable std::optional<Rendered> m_rendered;
};

} // namespace ostrel
