#pragma once
// Paints one rule of the rule list: its switch, its name (with a padlock when the program cannot
// rewrite it) over its summary, and its Edit button; clicks on the switch and the button go to the tab.

#include <QtWidgets/QStyledItemDelegate>

namespace ostrel {

class RulesSettingsPresenter;

class RuleRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit RuleRowDelegate(RulesSettingsPresenter &presenter, QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
        const QModelIndex &index) override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
        const QModelIndex &index) override;

    // Where the parts of a row lie, for painting, clicks and tests.
    struct Layout {
        QRect check;
        QRect name;
        QRect lock;
        QRect summary;
        QRect edit;
    };
    Layout layout(const QStyleOptionViewItem &option, const QModelIndex &index) const;

private:
    RulesSettingsPresenter &m_presenter;
};

} // namespace ostrel
