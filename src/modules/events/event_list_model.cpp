/*
 * Serves the rows of an event list to Qt views and words each cell when the view asks for it. A
 * row finds its resource by id in a hash that setEvents replaces along with the events; a row
 * whose resource is not in the hash is still shown, worded with a null resource.
 */
#include "modules/events/event_list_model.h"

#include "shared/formatters/event_severity_badge.h"
#include "shared/formatters/event_summary_format.h"
#include "shared/formatters/kestrune_date_time_format.h"

namespace kestrune {

int EventListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_events.size());
}

QVariant EventListModel::data(const QModelIndex &index, int role) const
{
    // m_events.at() needs a row in range, and checkIndex also turns away an index that belongs to
    // another model.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const EventModel &event = m_events.at(index.row());
    const auto found = m_resources.constFind(event.resourceId);
    const ResourceModel *resource = found == m_resources.cend() ? nullptr : &*found;
    switch (role) {
    case EventIdRole:
        return event.id;
    case BadgeRole:
        return eventBadgeSeverity(event.severity);
    case TitleRole:
        return EventSummaryFormat::title(event, resource);
    case SubtitleRole:
        return EventSummaryFormat::subtitle(event, resource);
    case TimeRole:
        return KestruneDateTimeFormat::formatDateTime(event.createdAt);
    default:
        return {};
    }
}

QHash<int, QByteArray> EventListModel::roleNames() const
{
    return {{EventIdRole, "eventId"},
            {BadgeRole, "badge"},
            {TitleRole, "title"},
            {SubtitleRole, "subtitle"},
            {TimeRole, "time"}};
}

void EventListModel::setEvents(QList<EventModel> events, QHash<QString, ResourceModel> resources)
{
    // Replaced before the rows, so that a cell read while replaceRows works already finds the new
    // resources.
    m_resources = std::move(resources);
    replaceRows(m_events, std::move(events), [](const EventModel &e) { return e.id; });
}

} // namespace kestrune
