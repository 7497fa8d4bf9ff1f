#pragma once
// The behaviour of a window that shows one message on its own: loading it through the model, its
// title and subtitle, and Reply, Reply All and Forward, which first make it the model's opened message.

#include "core/MessageItem.h"
#include "core/MessageRef.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <optional>

namespace ostrel {

class MailModel;

class MessageWindowPresenter : public QObject {
    Q_OBJECT
public:
    MessageWindowPresenter(MailModel &model, std::optional<MessageRef> ref, QObject *parent = nullptr);

    // Loads the message; a window keeps showing its earlier message until a new one is there.
    void load();
    const std::optional<MessageItem> &item() const { return m_item; }
    const std::optional<QString> &failure() const { return m_failure; }
    QString title() const;
    QString subtitle() const;
    bool actionsEnabled() const { return m_item.has_value(); }

    void reply();
    void replyAll();
    void forward();

signals:
    void changed();

private:
    void select();

    QPointer<MailModel> m_model;
    std::optional<MessageRef> m_ref;
    quint64 m_generation = 0;
    std::optional<MessageItem> m_item;
    std::optional<QString> m_failure;
};

} // namespace ostrel
