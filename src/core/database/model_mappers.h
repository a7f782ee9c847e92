#pragma once

#include "core/database/tables/alerts_table.h"
#include "core/database/tables/areas_table.h"
#include "core/database/tables/events_table.h"
#include "core/database/tables/favorites_table.h"
#include "core/database/tables/providers_table.h"
#include "core/database/tables/resources_table.h"
#include "core/database/tables/scenes_table.h"
#include "core/models/alert_model.h"
#include "core/models/area_model.h"
#include "core/models/event_model.h"
#include "core/models/favorite_model.h"
#include "core/models/provider_model.h"
#include "core/models/resource_model.h"
#include "core/models/scene_model.h"

namespace kestrune {

/// Conversions between the store's row records and the domain models. Records built from a
/// model have every column present, nullable ones included, so that an upsert overwrites the
/// whole row and an absent model field writes NULL. Enumerations are stored by name; JSON
/// fields as compact JSON text in the member order they hold.
class ModelMappers
{
public:
    /// The resource with the capability names read by the caller. Throws FormatException when
    /// metadata_json, state_json or health_summary_json is not JSON.
    static ResourceModel toResource(const db::Resource &row, QStringList capabilities);
    static ProviderModel toProvider(const db::Provider &row);
    /// Throws FormatException when payload_json is not JSON.
    static EventModel toEvent(const db::Event &row);
    /// A damaged history_json gives an empty history, never an error.
    static AlertModel toAlert(const db::Alert &row);
    static AreaModel toArea(const db::Area &row);
    static FavoriteModel toFavorite(const db::Favorite &row);
    /// A damaged steps_json gives no steps, never an error.
    static SceneModel toScene(const db::Scene &row);

    /// The object rule: JSON text that is an object gives that object, any other JSON value an
    /// empty object; text that is not JSON throws FormatException.
    static Json decodeMetadata(const QString &text);

    /// Capabilities are not part of the record; they are written separately.
    static db::ResourcesCompanion fromResource(const ResourceModel &model);
    static db::ProvidersCompanion fromProvider(const ProviderModel &model);
    static db::EventsCompanion fromEvent(const EventModel &model);
    static db::AlertsCompanion fromAlert(const AlertModel &model);
    static db::AreasCompanion fromArea(const AreaModel &model);
    static db::FavoritesCompanion fromFavorite(const FavoriteModel &model);
    static db::ScenesCompanion fromScene(const SceneModel &model);

    /// The history rule: object items of a JSON array, read as history entries; text that is
    /// not JSON, a value that is not an array, or any item that fails gives an empty history.
    static QList<AlertHistoryEntry> historyFromJson(const QString &text);
    /// The history array: per entry "id", "action", "actor_id" (only when there is one),
    /// "payload" and "created_at" (UTC ISO-8601 text), in this order.
    static Json historyToJson(const QList<AlertHistoryEntry> &history);
};

} // namespace kestrune
