#pragma once

#include <QString>

#include <optional>

#include "core/common/date_time.h"
#include "core/common/json.h"
#include "core/models/alert_model.h"
#include "core/models/event_model.h"
#include "core/models/provider_model.h"
#include "core/models/resource_model.h"

namespace kestrune {

/// Readers of the daemon's JSON objects. A required id that is not text, or a text member
/// holding another kind of value, throws TypeError; absent members take their defaults and
/// unparsable times fall back, never failing.
class RuntimeMappers
{
public:
    static ProviderModel toProvider(const Json &map);
    static ResourceModel toResource(const Json &map);
    /// Changes whenever toResource, or the row the store makes of its model, changes for the
    /// same item: a pull passes over items whose text it has written before, and rows written
    /// under another value are written again.
    static constexpr quint64 kResourceMapping = 1;
    static EventModel toEvent(const Json &map);
    /// Alert times keep the zone they were written with.
    static AlertModel toAlert(const Json &map);

    /// The daemon's category words in the singular form of the store.
    static QString normaliseCategory(const std::optional<QString> &category);
    /// The member as a time when it is text in ISO-8601 form; anything else gives none.
    static std::optional<DateTime> timeMember(const Json &map, std::string_view key);
};

/// Derived facts of a resource for its state summary.
struct ResourceModelRuntime
{
    /// The state's "on" member is exactly true.
    static bool isOn(const ResourceModel &resource);
    /// "switch.toggle", else "light.toggle", when the resource can do it.
    static std::optional<QString> primaryToggleAction(const ResourceModel &resource);
};

} // namespace kestrune
