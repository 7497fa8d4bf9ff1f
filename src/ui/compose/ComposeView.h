#pragma once
// The view in which one message is written: the inline bar (for hosts with a close action), the header
// rows with address completion, subject and sender, the format bar, the attachment chips and the
// rich-text editor, with the error banner over its top edge and the two alerts (missing attachment,
// save before closing). It shows its ComposePresenter and forwards input to it. The host decides the
// chrome: a compose window of its own takes toolbarActions() into its tool bar; a pooled window or
// the reading pane passes a close action and gets the inline bar.

#include "compose/ComposeDraft.h"

#include <QtCore/QUrl>
#include <QtWidgets/QWidget>
#include <functional>
#include <optional>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace ostrel {

class AddressField;
class AttachmentBar;
class ComposeFormatBar;
class ComposePresenter;
class MailModel;
class Preferences;
class ComposeEditor;
class WindowCloseGuard;

class ComposeView : public QWidget {
    Q_OBJECT
public:
    ComposeView(MailModel &model, Preferences &preferences, std::optional<ComposeDraft> draft,
        std::function<void()> onClose = {}, bool isInPane = false, QWidget *parent = nullptr);
    ~ComposeView() override;

    ComposePresenter &presenter() const { return *m_presenter; }
    // Send, Attach and Save Draft, for the tool bar of a window of its own.
    QList<QAction *> toolbarActions() const;
    // The files to attach; by default the open dialog. Tests hand in their own.
    void setFilePicker(std::function<QList<QUrl>()> picker) { m_pickFiles = std::move(picker); }
    // Runs the attach flow: the picker, then the uploads.
    void attach();

    AddressField *toField() const { return m_to; }
    AddressField *ccField() const { return m_cc; }
    AddressField *bccField() const { return m_bcc; }
    QLineEdit *subjectField() const { return m_subject; }
    QComboBox *identityMenu() const { return m_identityMenu; }
    QLabel *identityLabel() const { return m_identityLabel; }
    ComposeFormatBar *formatBar() const { return m_formatBar; }
    AttachmentBar *attachmentBar() const { return m_attachmentBar; }
    ComposeEditor *editor() const { return m_editor; }
    QWidget *banner() const { return m_banner; }
    QLabel *ccButton() const { return m_ccButton; }
    QWidget *inlineBar() const { return m_inlineBar; }

signals:
    // The window title follows the subject.
    void titleChanged(const QString &title);

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QWidget *makeInlineBar();
    QWidget *makeHeader();
    QWidget *makeBanner();
    void showDraft();
    void showIdentities();
    void showFocus();
    void showFailure();
    void askAboutAttachment();
    void askBeforeClosing();
    void showReturnFailure();
    QAction *makeAction(const QString &symbol, const QString &title, const QString &help);

    ComposePresenter *m_presenter;
    std::function<QList<QUrl>()> m_pickFiles;
    QAction *m_send;
    QAction *m_attach;
    QAction *m_save;
    QWidget *m_inlineBar = nullptr;
    AddressField *m_to = nullptr;
    AddressField *m_cc = nullptr;
    AddressField *m_bcc = nullptr;
    QList<QWidget *> m_ccRows;
    QLabel *m_ccButton = nullptr;
    QLineEdit *m_subject = nullptr;
    QComboBox *m_identityMenu = nullptr;
    QLabel *m_identityLabel = nullptr;
    ComposeFormatBar *m_formatBar = nullptr;
    AttachmentBar *m_attachmentBar = nullptr;
    ComposeEditor *m_editor = nullptr;
    QWidget *m_banner = nullptr;
    QLabel *m_bannerText = nullptr;
    WindowCloseGuard *m_guard = nullptr;
    bool m_appeared = false;
};

} // namespace ostrel
