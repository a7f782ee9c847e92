/*
 * Offers a flat list of cards to QML, which reads each card's id, title and subtitle by role name,
 * while setItems swaps in a new list through replaceRows.
 */
#include "modules/automation/automation_list_model.h"

namespace kestrune {

int AutomationListModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent is itself a row, and rows have no children.
    return parent.isValid() ? 0 : int(m_items.size());
}

QVariant AutomationListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_items.size())
        return {};
    const AutomationListItem &item = m_items.at(index.row());
    switch (role) {
    case IdRole:
        return item.id;
    case TitleRole:
        return item.title;
    case SubtitleRole:
        return item.subtitle;
    }
    return {};
}

QHash<int, QByteArray> AutomationListModel::roleNames() const
{
    return {{IdRole, "itemId"}, {TitleRole, "title"}, {SubtitleRole, "subtitle"}};
}

void AutomationListModel::setItems(QList<AutomationListItem> items)
{
    // The id is the key that identifies a row.
    replaceRows(m_items, std::move(items), [](const AutomationListItem &i) { return i.id; });
}

} // namespace kestrune
