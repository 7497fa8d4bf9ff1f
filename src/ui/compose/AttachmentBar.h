#pragma once
// The band of attachment chips of a message being written, one per attachment in the order added:
// an icon for its kind (or for a file not uploaded yet), its name and size, and a menu to show the
// file in the file manager, open it or remove it from the draft.

#include <QtWidgets/QWidget>

namespace ostrel {

class ComposePresenter;
struct ComposeAttachment;

class AttachmentBar : public QWidget {
    Q_OBJECT
public:
    explicit AttachmentBar(ComposePresenter &presenter, QWidget *parent = nullptr);

    // Rebuilds the chips from the draft when its attachments changed.
    void update();
    int chipCount() const;

private:
    QWidget *chip(const ComposeAttachment &attachment);

    ComposePresenter &m_presenter;
    class FlowLayout *m_flow;
    QList<QUuid> m_shown;
};

} // namespace ostrel
