#pragma once
// Loading the raw text of one message for the source window (the whole message) and the raw headers
// panel (its header section): loading, then the text or a sentence. A load for a message that is no
// longer the one asked for leaves no trace. Also the source window's title, subtitle and Copy.

#include "core/MessageRef.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <optional>

namespace ostrel {

class MailModel;

class RawSourcePresenter : public QObject {
    Q_OBJECT
public:
    enum class Part { wholeMessage, headers };

    RawSourcePresenter(MailModel &model, Part part, QObject *parent = nullptr);

    // Starts loading for the message (none: the source window opened without one).
    void load(const std::optional<MessageRef> &ref);
    const std::optional<MessageRef> &ref() const { return m_ref; }
    bool isLoading() const { return !m_text && !m_failure; }
    const std::optional<QString> &text() const { return m_text; }
    const std::optional<QString> &failure() const { return m_failure; }

    static QString windowTitle() { return QStringLiteral("Raw Source"); }
    // The subject of the message as the main window's list holds it; empty when the list does not.
    QString subtitle() const;
    bool canCopy() const { return m_text && !m_text->isEmpty(); }
    void copy() const;
    static QString panelTitle() { return QStringLiteral("All Headers"); }

signals:
    void changed();

private:
    QPointer<MailModel> m_model;
    Part m_part;
    std::optional<MessageRef> m_ref;
    quint64 m_generation = 0;
    std::optional<QString> m_text;
    std::optional<QString> m_failure;
};

} // namespace ostrel
