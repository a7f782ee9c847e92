#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QSet>

#include <type_traits>
#include <utility>

namespace kestrune {

/// A list model whose rows carry a key (an id). A new list from a reload changes it by rows:
/// rows that stay keep their delegates (and the view its scroll position), rows that went are
/// removed, new ones inserted, and only a changed order starts over with a reset.
class KeyedListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    using QAbstractListModel::QAbstractListModel;

protected:
    /// Replaces `rows` with `next`; `keyOf` gives a row's key.
    template<typename T, typename KeyOf>
    void replaceRows(QList<T> &rows, QList<T> next, KeyOf keyOf)
    {
        using Key = std::decay_t<decltype(keyOf(std::as_const(next).first()))>;
        QSet<Key> incoming;
        for (const T &row : std::as_const(next))
            incoming.insert(keyOf(row));
        QSet<Key> present;
        for (const T &row : std::as_const(rows))
            present.insert(keyOf(row));
        // Duplicate keys cannot be matched row for row.
        if (incoming.size() != next.size() || present.size() != rows.size()) {
            resetRows(rows, std::move(next));
            return;
        }
        for (int row = int(rows.size()) - 1; row >= 0; --row) {
            if (incoming.contains(keyOf(rows.at(row))))
                continue;
            beginRemoveRows({}, row, row);
            rows.removeAt(row);
            endRemoveRows();
        }
        // The rows that stay must keep their order among the new ones.
        qsizetype kept = 0;
        for (const T &row : std::as_const(next)) {
            if (kept < rows.size() && keyOf(rows.at(kept)) == keyOf(row))
                ++kept;
        }
        if (kept != rows.size()) {
            resetRows(rows, std::move(next));
            return;
        }
        for (int row = 0; row < int(next.size()); ++row) {
            if (row < rows.size() && keyOf(rows.at(row)) == keyOf(next.at(row))) {
                rows[row] = std::move(next[row]);
                continue;
            }
            beginInsertRows({}, row, row);
            rows.insert(row, std::move(next[row]));
            endInsertRows();
        }
        if (!rows.isEmpty())
            emit dataChanged(index(0), index(int(rows.size()) - 1));
    }

private:
    template<typename T> void resetRows(QList<T> &rows, QList<T> next)
    {
        beginResetModel();
        rows = std::move(next);
        endResetModel();
    }
};

} // namespace kestrune
