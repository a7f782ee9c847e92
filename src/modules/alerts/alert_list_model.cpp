/*
 * Serves alerts to QML as a flat list and marks the selected ones. setAlerts() swaps the rows and
 * rebuilds a map from id to row, which setSelected() then uses to signal single rows. The
 * selection is held as ids apart from the alerts, so it outlives a change of rows until
 * setSelected() is called again.
 */
#include "modules/alerts/alert_list_model.h"

#include "shared/formatters/alert_history_format.h"
#include "shared/formatters/metric_alert_messages.h"

namespace kestrune {

int AlertListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_alerts.size());
}

QVariant AlertListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const AlertModel &alert = m_alerts.at(index.row());
    switch (role) {
    case AlertIdRole:
        return alert.id;
    case TitleRole:
        return MetricAlertMessages::normalizeTitle(alert.title, alert.summary);
    case SeverityRole:
        return name(alert.severity);
    case StatusRole:
        return name(alert.status);
    case SummaryRole:
        return alert.summary;
    case HistoryRole:
        return historyLines(alert);
    case IsOpenRole:
        return alert.status == AlertStatus::open;
    case SelectedRole:
        return m_selected.contains(alert.id);
    default:
        return {};
    }
}

QHash<int, QByteArray> AlertListModel::roleNames() const
{
    return {
        {AlertIdRole, "alertId"}, {TitleRole, "title"},       {SeverityRole, "severity"},
        {StatusRole, "status"},   {SummaryRole, "summary"},   {HistoryRole, "history"},
        {IsOpenRole, "isOpen"},   {SelectedRole, "selected"},
    };
}

void AlertListModel::setAlerts(QList<AlertModel> alerts)
{
    // By rows: an action far down the list keeps the view where it was.
    replaceRows(m_alerts, std::move(alerts), [](const AlertModel &a) { return a.id; });
    // Rows may have moved, so the map is rebuilt whole; a stale entry would make setSelected()
    // signal the wrong row.
    m_rows.clear();
    m_rows.reserve(m_alerts.size());
    for (int row = 0; row < m_alerts.size(); ++row)
        m_rows.insert(m_alerts.at(row).id, row);
}

void AlertListModel::setSelected(const QSet<QString> &selected)
{
    // Union minus intersection leaves the ids whose mark flips: with {a, b} selected before and
    // {b, c} now, only a and c are signalled. Ids without a row are skipped below.
    QSet<QString> changed = selected;
    changed.unite(m_selected);
    changed.subtract(QSet<QString>(selected).intersect(m_selected));
    m_selected = selected;
    for (const QString &id : changed) {
        const auto row = m_rows.constFind(id);
        if (row == m_rows.cend())
            continue;
        const QModelIndex at = index(*row);
        emit dataChanged(at, at, {SelectedRole});
    }
}

QStringList AlertListModel::historyLines(const AlertModel &alert)
{
    QStringList lines;
    // The newest entry is the last in the history, so the walk runs backwards: of seven entries,
    // indexes 6 down to 2 are shown.
    for (qsizetype i = alert.history.size() - 1; i >= 0 && lines.size() < shownHistory; --i) {
        const AlertHistoryEntry &entry = alert.history.at(i);
        lines << AlertHistoryFormat::label(entry) + QStringLiteral(" · ") +
                     AlertHistoryFormat::subtitle(entry);
    }
    return lines;
}

} // namespace kestrune
