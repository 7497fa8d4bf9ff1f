#pragma once
// The rows of the rule list: one per rule of the model's document, in the order they run. Dropping
// dragged rows asks the tab to move the rules; the rows themselves change only when the model
// publishes the document read back from the server.

#include "rules/MailRule.h"

#include <QtCore/QAbstractListModel>

namespace ostrel {

class RulesSettingsPresenter;

class RuleListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        idRole = Qt::UserRole + 1,
        summaryRole,
        enabledRole,
        understoodRole,
    };
    static inline const QString mimeType = QStringLiteral("application/x-ostrel-rule-rows");

    explicit RuleListModel(RulesSettingsPresenter &presenter, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }
    QStringList mimeTypes() const override { return { mimeType }; }
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    bool canDropMimeData(
        const QMimeData *data, Qt::DropAction action, int row, int column, const QModelIndex &parent) const override;
    // Hands the move to the tab and answers false: no row moves here before the server has it.
    bool dropMimeData(
        const QMimeData *data, Qt::DropAction action, int row, int column, const QModelIndex &parent) override;

    const MailRule &rule(int row) const { return m_rules.at(row); }

private:
    void refresh();

    RulesSettingsPresenter &m_presenter;
    QList<MailRule> m_rules;
};

} // namespace ostrel
