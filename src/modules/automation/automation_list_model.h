#pragma once

#include "core/common/json.h"

#include "shared/pages/keyed_list_model.h"

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>

namespace kestrune {

/// One card of the workflows page: a workflow or a rule as the daemon sent it, with the
/// title and the line the card shows.
struct AutomationListItem
{
    QString id;
    QString title;
    QString subtitle;
    Json object;
};

/// The cards of one tab of the workflows page.
class AutomationListModel : public KeyedListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the workflows page")

public:
    enum Role { IdRole = Qt::UserRole + 1, TitleRole, SubtitleRole };

    using KeyedListModel::KeyedListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void setItems(QList<AutomationListItem> items);
    const QList<AutomationListItem> &items() const { return m_items; }

private:
    QList<AutomationListItem> m_items;
};

} // namespace kestrune
