/*
 * Gathers the figures behind area cards and the area page, words them for display, and turns
 * editor input into an area to store. The loaders first read the ids assigned to an area, then the
 * resources, and join both in assignedResources; the wording functions work on those results
 * without reading anything. A resource that is assigned but no longer stored therefore drops out
 * of lists and counts alike. The coroutines take their arguments by value, since the caller's
 * variables may be gone when they resume.
 */
#include "modules/resources/areas_logic.h"

#include "core/common/json.h"
#include "shared/themes/kestrune_tokens.h"

#include <QHash>
#include <QUuid>

#include <algorithm>

namespace kestrune {

namespace {

/// The assigned resources that are still stored, in assignment order.
QList<ResourceModel> assignedResources(const QStringList &ids, const QList<ResourceModel> &all)
{
    // Points into `all`, which must stay unchanged while the map is used; the result holds copies.
    // An id listed twice in `ids` appears twice in the result.
    QHash<QString, const ResourceModel *> byId;
    byId.reserve(all.size());
    for (const ResourceModel &r : all)
        byId.insert(r.id, &r);
    QList<ResourceModel> found;
    for (const QString &id : ids) {
        if (const ResourceModel *r = byId.value(id))
            found.append(*r);
    }
    return found;
}

// With ids a, b and c, of which a and b are stored and b is in error, the result is count 2 and
// issues 1.
AreaRollup rollupOf(const QStringList &ids, const QList<ResourceModel> &all)
{
    const QList<ResourceModel> found = assignedResources(ids, all);
    AreaRollup rollup;
    rollup.count = int(found.size());
    rollup.issues = int(std::count_if(found.cbegin(), found.cend(), resourceInErrorState));
    return rollup;
}

} // namespace

QCoro::Task<AreaRollup> loadAreaRollup(ResourcesBackend backend, QString areaId)
{
    const QStringList ids = co_await backend.resourceIdsForArea(areaId);
    if (ids.isEmpty())
        co_return AreaRollup{};
    const QList<ResourceModel> all = co_await backend.resourcesByIds(ids);
    co_return rollupOf(ids, all);
}

QCoro::Task<QList<AreaRollup>> loadAreaRollups(ResourcesBackend backend, QStringList areaIds,
                                               QPointer<QObject> owner)
{
    // Holds one entry per area, in the order of areaIds, because the caller matches roll-ups to
    // areas by position. If A has r1 and r2, B cannot be read and C has r2, this is [r1 r2], [],
    // [r2], while `any` is r1 r2 r2 and is read in one go.
    QList<QStringList> assigned;
    QStringList any;
    for (const QString &areaId : areaIds) {
        // Declared outside the try block, so a failed read leaves it empty and the area still gets
        // its place in the list.
        QStringList ids;
        try {
            ids = co_await backend.resourceIdsForArea(areaId);
        } catch (...) {
        }
        // Nobody waits for these once the page is gone: stop before using the backend again.
        if (!owner)
            co_return {};
        any += ids;
        assigned.append(ids);
    }
    // Only the assigned resources: a write to any resource sends the areas again, and reading
    // every resource of a large home each time took seconds.
    QList<ResourceModel> all;
    // A failure here leaves `all` empty, and each area then rolls up to zero. Only local data is
    // used afterwards, so the owner needs no further test.
    if (!any.isEmpty()) {
        try {
            all = co_await backend.resourcesByIds(any);
        } catch (...) {
        }
    }
    QList<AreaRollup> rollups;
    for (const QStringList &ids : assigned)
        rollups.append(rollupOf(ids, all));
    co_return rollups;
}

ResourceStatusDescriptor areaStatus(const AreaRollup &rollup, const QColor &mutedColor)
{
    // Tested before the issues, as an area without resources has no issues either and would
    // otherwise be called healthy.
    if (rollup.count == 0)
        return {mutedColor, QStringLiteral("Empty")};
    if (rollup.issues <= 0)
        return {QColor::fromRgba(0xFF3ECF8E), QStringLiteral("Healthy")};
    return {KestruneTokens::severityColor(QStringLiteral("critical"), mutedColor),
            QString::number(rollup.issues) + QStringLiteral(" issue") +
                (rollup.issues == 1 ? QString() : QStringLiteral("s"))};
}

QString areaSubtitle(const AreaModel &area, const AreaRollup &rollup)
{
    if (area.description && !area.description->isEmpty())
        return *area.description;
    return QString::number(rollup.count) + QStringLiteral(" resource") +
           (rollup.count == 1 ? QString() : QStringLiteral("s"));
}

std::optional<AreaModel> areaFromEditor(const std::optional<AreaModel> &existing,
                                        const QString &name, const QString &description)
{
    const QString trimmedName = name.trimmed();
    if (trimmedName.isEmpty())
        return std::nullopt;
    // Only the id is taken over from the existing area. A blank description thus yields an area
    // without one, even if it had one before.
    AreaModel area;
    area.id = existing ? existing->id : QUuid::createUuid().toString(QUuid::WithoutBraces);
    area.name = trimmedName;
    const QString trimmedDescription = description.trimmed();
    if (!trimmedDescription.isEmpty())
        area.description = trimmedDescription;
    return area;
}

// False stands for a blank name only; a failed write reaches the caller as an exception.
QCoro::Task<bool> saveArea(ResourcesBackend backend, std::optional<AreaModel> existing,
                           QString name, QString description)
{
    const std::optional<AreaModel> area = areaFromEditor(existing, name, description);
    if (!area)
        co_return false;
    const AreaModel toStore = *area;
    co_await backend.upsertArea(toStore);
    co_return true;
}

QString deleteAreaMessage(const AreaModel &area)
{
    return QStringLiteral("Delete \"") + area.name + QStringLiteral("\"?");
}

QCoro::Task<AreaDetail> loadAreaDetail(ResourcesBackend backend, QString areaId)
{
    AreaDetail detail;
    detail.area = co_await backend.areaById(areaId);
    QStringList ids;
    // An unknown area keeps `ids` empty, so the result has neither an area nor resources, although
    // the resources are still read below.
    if (detail.area)
        ids = co_await backend.resourceIdsForArea(areaId);
    const std::optional<QString> everyContext;
    const QList<ResourceModel> all = co_await backend.loadResources(everyContext);
    detail.resources = assignedResources(ids, all);
    // Names are compared by character code, so "Zoo" comes before "attic". Resources with the same
    // name keep their assignment order.
    std::stable_sort(
        detail.resources.begin(), detail.resources.end(),
        [](const ResourceModel &a, const ResourceModel &b) { return a.name < b.name; });
    co_return detail;
}

QString areaRollupLine(const QList<ResourceModel> &resources)
{
    const auto online =
        std::count_if(resources.cbegin(), resources.cend(), [](const ResourceModel &r) {
            // Only the JSON boolean true counts as online, not the text "true" or the number 1.
            // The unhealthy count is made separately, so the two need not add up to the total.
            const Json value = json::member(r.state, "online");
            return value.is_boolean() && value.get<bool>();
        });
    const auto unhealthy =
        std::count_if(resources.cbegin(), resources.cend(), resourceInErrorState);
    return QString::number(resources.size()) + QStringLiteral(" resources · ") +
           QString::number(online) + QStringLiteral(" online · ") + QString::number(unhealthy) +
           QStringLiteral(" unhealthy");
}

} // namespace kestrune
