#pragma once

#include <QString>

namespace kestrune {

struct EventModel;
struct ResourceModel;

/// Title and subtitle of one row of an events list.
class EventSummaryFormat
{
public:
    /// The resource's name, or a short form of the event's resource id when the resource is
    /// unknown (null) or has a blank name.
    static QString title(const EventModel &event, const ResourceModel *resource);
    /// The event type's label, then " · " and the wording of its data when there is any.
    static QString subtitle(const EventModel &event, const ResourceModel *resource);
};

} // namespace kestrune
