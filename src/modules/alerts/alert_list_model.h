#pragma once

#include "core/models/alert_model.h"

#include "shared/pages/keyed_list_model.h"

#include <QAbstractListModel>
#include <QHash>
#include <QSet>
#include <QtQml/qqmlregistration.h>

namespace kestrune {

/// The visible alerts of the alerts page, one row per alert in list order. Rows are worded
/// when drawn, so a long list loads at the cost of copying it.
class AlertListModel : public KeyedListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the alerts page")

public:
    enum Role {
        AlertIdRole = Qt::UserRole + 1,
        TitleRole,
        SeverityRole,
        StatusRole,
        SummaryRole,
        /// The last five history items, newest first, as "label · time".
        HistoryRole,
        IsOpenRole,
        SelectedRole,
    };
    Q_ENUM(Role)

    /// How many history items a row shows.
    static constexpr int shownHistory = 5;

    using KeyedListModel::KeyedListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void setAlerts(QList<AlertModel> alerts);
    const QList<AlertModel> &alerts() const { return m_alerts; }
    /// Marks the rows whose ids are in `selected`; only rows that change are redrawn.
    void setSelected(const QSet<QString> &selected);

    /// The history lines a row shows.
    static QStringList historyLines(const AlertModel &alert);

private:
    QList<AlertModel> m_alerts;
    QHash<QString, int> m_rows;
    QSet<QString> m_selected;
};

} // namespace kestrune
