/*
 * Decides what the reading pane shows and keeps the state that belongs to one message. The message
 * is the pane's own item or, when it follows, the model's opened one; showChanged() compares its
 * id with the last one and either resets the state or hands the newer copy to the attachment
 * strip. Changes in the model and the preferences come in through the constructor's connections
 * and leave as one signal, changed(). The HTML, the cached banner answer and the attachment list
 * all rest on the single cache that rendered() keeps.
 */
#include "ui/message/ReadingPanePresenter.h"

#include "model/MailModel.h"
#include "preferences/Preferences.h"
#include "search/MessageHTML.h"
#include "ui/message/AttachmentActions.h"
#include "ui/message/AttachmentOpener.h"
#include "ui/message/AttachmentStripPresenter.h"
#include "ui/message/MessageViewServices.h"

namespace ostrel {

ReadingPanePresenter::ReadingPanePresenter(MailModel &model, std::optional<MessageItem> item, QObject *parent)
    : QObject(parent)
    , m_model(&model)
    , m_item(std::move(item))
    , m_follows(!m_item)
{
    // Without a first key, the next showChanged() for the message already shown would take it for
    // another one and reset its state.
    m_key = shownKey();
    connect(&model, &MailModel::changed, this, [this](MailModel::Property property) {
        switch (property) {
        case MailModel::Property::openedMessage:
            followModel();
            break;
        case MailModel::Property::inlineCompose:
        case MailModel::Property::isLoadingMessage:
            emit changed();
            break;
        case MailModel::Property::searchText:
            // The highlights follow the text once per turn of the event loop, not once per key of a
            // burst (a paste, keys queued behind a busy moment).
            if (!m_searchPending) {
                m_searchPending = true;
                // With this presenter as the context, the queued call is dropped if the presenter
                // is destroyed first.
                QMetaObject::invokeMethod(
                    this,
                    [this] {
                        // Cleared before the signal, so a search change made while changed() is
                        // being handled queues a turn of its own.
                        m_searchPending = false;
                        emit changed();
                    },
                    Qt::QueuedConnection);
            }
            break;
        default:
            break;
        }
    });
    Preferences &preferences = model.preferences();
    for (const QString &key : { Preferences::Keys::alwaysLoadRemoteContent, Preferences::Keys::showRawHeaders,
             Preferences::Keys::attachmentPreviewHeight })
        preferences.observe(key, this, [this] { emit changed(); });
}

MailModel &ReadingPanePresenter::model() const
{
    return *m_model;
}

std::optional<MessageItem> ReadingPanePresenter::shown() const
{
    // An own item wins even in a pane that follows the model: setItem() there covers the opened
    // message until it is called with none.
    if (m_item)
        return m_item;
    if (m_follows && m_model)
        return m_model->openedMessage();
    return std::nullopt;
}

std::optional<QString> ReadingPanePresenter::shownKey() const
{
    const std::optional<MessageItem> item = shown();
    return item ? std::optional<QString>(item->id()) : std::nullopt;
}

void ReadingPanePresenter::showChanged()
{
    // Only another message resets the state; a newer copy of the same one keeps it.
    const std::optional<QString> key = shownKey();
    // Two empty keys are equal, so going from no message to no message resets nothing.
    if (key != m_key) {
        m_key = key;
        m_allowRemoteContent = false;
        m_showDetails = false;
        m_preview.reset();
        // Later: this may run inside a save panel's loop that the strip's presenter started.
        if (m_strip)
            m_strip->deleteLater();
        // Cleared at once, though the object lives until the event loop deletes it:
        // attachmentStrip() then makes a presenter for the new message instead of giving out the
        // old one.
        m_strip = nullptr;
    } else if (m_strip) {
        if (const std::optional<MessageItem> item = shown())
            m_strip->setItem(*item);
    }
    emit changed();
}

void ReadingPanePresenter::followModel()
{
    if (m_follows)
        showChanged();
}

void ReadingPanePresenter::setItem(const std::optional<MessageItem> &item)
{
    m_item = item;
    showChanged();
}

ReadingPanePresenter::Content ReadingPanePresenter::content() const
{
    // The draft is asked for first, so it covers an opened message. A pane built with an item does
    // not follow and skips this.
    if (m_follows && m_model && m_model->inlineCompose())
        return Content::compose;
    return shown() ? Content::message : Content::placeholder;
}

bool ReadingPanePresenter::showsRawHeaders() const
{
    return m_model && m_model->preferences().showRawHeaders();
}

ReadingPanePresenter::Rendered *ReadingPanePresenter::rendered() const
{
    // The pointer returned leads into m_rendered, so it holds only until a later call replaces or
    // clears the cache.
    std::optional<MessageItem> item = shown();
    if (!item || !m_model) {
        m_rendered.reset();
        return nullptr;
    }
    QStringList terms = m_model->parsedSearch().highlightTerms();
    // The number of images held for the account is part of the cache's key: when it goes from 2 to
    // 3, the HTML is made again with the new image at hand.
    const qsizetype images = m_model->inlineImages().value(item->accountId).size();
    if (!m_rendered || m_rendered->item != *item || m_rendered->terms != terms || m_rendered->images != images) {
        // Asked for before the item is moved into the cache on the next line. The two empty fields
        // there make the banner answer and the attachments be worked out anew for this rendering.
        std::optional<QString> html = m_model->renderedHTML(item->email, item->accountId);
        m_rendered = Rendered { std::move(*item), std::move(terms), images, std::move(html), {}, {} };
    }
    return &*m_rendered;
}

QList<EmailBodyPart> ReadingPanePresenter::attachments() const
{
    Rendered *shown = rendered();
    if (!shown)
        return {};
    if (!shown->attachments)
        shown->attachments = AttachmentStripPresenter::fileAttachments(shown->item.email);
    return *shown->attachments;
}

AttachmentStripPresenter *ReadingPanePresenter::attachmentStrip()
{
    // Made on first demand, so a message whose strip is never asked for has no presenter.
    if (!m_strip)
        if (const std::optional<MessageItem> item = shown())
            m_strip = new AttachmentStripPresenter(*this, *item, this);
    return m_strip;
}

std::optional<QString> ReadingPanePresenter::html() const
{
    const Rendered *shown = rendered();
    return shown ? shown->html : std::nullopt;
}

bool ReadingPanePresenter::remoteAllowed() const
{
    return m_allowRemoteContent || (m_model && m_model->preferences().alwaysLoadRemoteContent());
}

bool ReadingPanePresenter::showsBanner() const
{
    if (remoteAllowed())
        return false;
    Rendered *shown = rendered();
    if (!shown || !shown->html)
        return false;
    // The HTML is searched once per rendering; later calls reuse the answer.
    if (!shown->remote)
        shown->remote = MessageHTML::referencesRemoteContent(*shown->html);
    return *shown->remote;
}

bool ReadingPanePresenter::showsBanner(const std::optional<QString> &rendered) const
{
    if (remoteAllowed())
        return false;
    // Nothing is cached here: the HTML given is searched on each call unless remote content is
    // allowed.
    return rendered && MessageHTML::referencesRemoteContent(*rendered);
}

ReadingPanePresenter::Body ReadingPanePresenter::body(const std::optional<QString> &rendered) const
{
    // HTML that is already there wins over the loading flag, so a load under way does not replace
    // a shown page with the spinner.
    if (rendered)
        return Body::web;
    if (m_model && m_model->isLoadingMessage())
        return Body::spinner;
    return Body::text;
}

QString ReadingPanePresenter::bodyText() const
{
    const std::optional<MessageItem> item = shown();
    const std::optional<QString> preview = item ? item->email.preview : std::nullopt;
    return preview && !preview->isEmpty() ? *preview : QStringLiteral("This message has no content.");
}

void ReadingPanePresenter::loadRemoteContent()
{
    m_allowRemoteContent = true;
    emit changed();
}

void ReadingPanePresenter::alwaysLoadRemoteContent()
{
    if (m_model)
        m_model->preferences().setAlwaysLoadRemoteContent(true);
    // Also allows this one message, so its content stays allowed if the setting is turned off
    // while it is shown.
    loadRemoteContent();
}

void ReadingPanePresenter::setShowDetails(bool show)
{
    if (m_showDetails == show)
        return;
    m_showDetails = show;
    emit changed();
}

void ReadingPanePresenter::setPreview(const std::optional<AttachmentPreviewState> &preview)
{
    if (m_preview == preview)
        return;
    m_preview = preview;
    emit changed();
}

double ReadingPanePresenter::previewHeight() const
{
    // The fixed height serves only once the model is gone.
    return m_model ? m_model->preferences().attachmentPreviewHeight() : 320;
}

void ReadingPanePresenter::setPreviewHeight(double height)
{
    if (m_model)
        m_model->preferences().setAttachmentPreviewHeight(height);
}

void ReadingPanePresenter::savePreviewedFile()
{
    if (!m_preview || !m_preview->path || !m_model)
        return;
    const QString destination
        = AttachmentActions::freeDestination(m_model->preferences().downloadsFolder().toLocalFile(), m_preview->name);
    try {
        AttachmentActions::copyFile(*m_preview->path, destination, false);
        MessageViewServices::shared().reveal({ destination });
    } catch (...) {
        m_model->setErrorMessage(errorMessage(std::current_exception()));
    }
}

} // namespace ostrel
