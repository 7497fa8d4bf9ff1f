#pragma once
// The Signatures tab's behaviour: the identities it offers (aliases only when asked for or when they
// have a signature), the selected one, the HTML being edited against the copy last loaded or saved,
// and Save and Clear, the only ways a signature is stored. Main thread only.

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <optional>

namespace ostrel {

class MailModel;
class Preferences;

class SignatureSettingsPresenter : public QObject {
    Q_OBJECT
public:
    struct Choice {
        QString id;
        QString title; // the name, else the address
        QString email;
        bool hasSignature = false;
    };

    SignatureSettingsPresenter(MailModel &model, Preferences &preferences, QObject *parent = nullptr);

    QList<Choice> choices() const;
    // Selects the first identity when none is selected, and loads it.
    void appear();
    const std::optional<QString> &selected() const { return m_selected; }
    void select(const std::optional<QString> &identityId);
    const QString &html() const { return m_html; }
    void setHtml(const QString &html);
    const QString &savedSnapshot() const { return m_savedSnapshot; }
    bool editsSource() const { return m_editsSource; }
    void setEditsSource(bool source);

    bool showsSavedMark() const { return m_html == m_savedSnapshot && !m_html.isEmpty(); }
    bool canSave() const { return m_html != m_savedSnapshot; }
    bool canClear() const { return !m_html.isEmpty(); }
    void save();
    void clear();
    QString placeholder() const;
    static inline const QString footer = QStringLiteral("Saved on this computer and added to new messages you write.");

signals:
    void changed();
    // The HTML was replaced from here (another identity, a clear): editors show the new text.
    void htmlReloaded();

private:
    void loadSelected();
    bool hasSignature(const QString &identityId) const;

    MailModel &m_model;
    Preferences &m_preferences;
    std::optional<QString> m_selected;
    QString m_html;
    QString m_savedSnapshot;
    bool m_editsSource = false;
};

} // namespace ostrel
