/*
 * Keeps one dashboard layout per context in the database, together with the ordered widgets on it.
 * The public methods wrap their work in a closure, hand it to m_operations and await it, while the
 * coroutines in the unnamed namespace do the actual reads and writes. Those coroutines first go
 * through ensureLayout, so whichever operation comes first for a context creates its layout.
 * Widget order lives in sortOrder, which seeding, adding and reordering write and widgetsOf reads
 * back.
 */
#include "core/dashboard/dashboard_layout_service.h"

namespace kestrune {

// Widget types that are no longer shown. Adding a type here deletes its stored widgets the next
// time ensureWidgets runs for their context.
const QStringList DashboardLayoutService::retiredWidgetTypes = {
    QStringLiteral("provider_status"), QStringLiteral("providers"), QStringLiteral("tasks"),
    QStringLiteral("incidents")};

namespace {

using Db = std::shared_ptr<AppDatabase>;

// Finds the context's layout or inserts one, so callers get a stored row in either case or an
// exception.
QCoro::Task<DashboardLayout> ensureLayout(Db database, UuidGenerator uuid, QString contextId)
{
    const auto &layouts = database->dashboardLayouts();
    // A file from before operations were serialised may hold two layouts for a context: the
    // first one created wins, so every call agrees on it.
    const sql::SelectOptions firstOfContext{.where = layouts.contextId.equals(contextId),
                                            .orderBy = {{QStringLiteral("rowid"), false}},
                                            .limit = 1};
    const QList<DashboardLayout> found = co_await database->select(layouts, firstOfContext);
    if (!found.isEmpty()) {
        DashboardLayout layout = found.first();
        co_return layout;
    }
    const QString id = uuid();
    const auto written = db::DashboardLayoutsCompanion::insert(id, contextId, DateTime::nowUtc());
    co_await database->insert(layouts, written);
    const sql::SelectOptions byId{.where = layouts.id.equals(id)};
    // The row is read back by its new id, so the caller gets what the database holds rather than a
    // copy assembled here.
    const std::optional<DashboardLayout> created = co_await database->selectOne(layouts, byId);
    if (!created)
        throw StateError(QStringLiteral("Dashboard layout was not stored"));
    DashboardLayout layout = *created;
    co_return layout;
}

QCoro::Task<QList<DashboardWidget>> widgetsOf(Db database, QString layoutId)
{
    const auto &widgets = database->dashboardWidgets();
    const sql::SelectOptions bySortOrder{.where = widgets.layoutId.equals(layoutId),
                                         .orderBy = {widgets.sortOrder.asc()}};
    QList<DashboardWidget> list = co_await database->select(widgets, bySortOrder);
    co_return list;
}

// Stamps the layout with the current UTC time. Adding, removing and reordering end with this,
// whereas the clean-up and seeding in ensureWidgetsNow leave the time alone.
QCoro::Task<> touch(Db database, QString layoutId)
{
    const auto &layouts = database->dashboardLayouts();
    db::DashboardLayoutsCompanion record;
    record.updatedAt = DateTime::nowUtc();
    const std::optional<sql::SqlExpr> condition = layouts.id.equals(layoutId);
    co_await database->update(layouts, record, condition);
}

// Returns the context's widgets after deleting retired ones, and seeds the defaults if none
// remain. A layout emptied by removeWidget therefore gets the defaults again on the next call.
QCoro::Task<QList<DashboardWidget>> ensureWidgetsNow(Db database, UuidGenerator uuid,
                                                     QString contextId)
{
    const DashboardLayout layout = co_await ensureLayout(database, uuid, contextId);
    const auto &widgets = database->dashboardWidgets();
    QList<DashboardWidget> current = co_await widgetsOf(database, layout.id);

    // Survivors keep their order and their stored sortOrder: if the widget at 1 of 0, 1, 2 is
    // retired, 0 and 2 remain, and the gap does no harm because only the relative order counts.
    QList<DashboardWidget> kept;
    for (const DashboardWidget &widget : current) {
        if (DashboardLayoutService::retiredWidgetTypes.contains(widget.widgetType)) {
            const std::optional<sql::SqlExpr> condition = widgets.id.equals(widget.id);
            co_await database->deleteWhere(widgets, condition);
        } else {
            kept.append(widget);
        }
    }
    if (!kept.isEmpty())
        co_return kept;

    // The defaults take positions 0 and 1, so health comes before favorites and the next added
    // widget gets 2.
    const auto health = db::DashboardWidgetsCompanion::insert(
        uuid(), layout.id, QStringLiteral("health"), {}, {}, {}, {}, {}, qint64(0));
    co_await database->insert(widgets, health);
    const auto favorites = db::DashboardWidgetsCompanion::insert(
        uuid(), layout.id, QStringLiteral("favorites"), {}, {}, {}, {}, {}, qint64(1));
    co_await database->insert(widgets, favorites);
    QList<DashboardWidget> seeded = co_await widgetsOf(database, layout.id);
    co_return seeded;
}

QCoro::Task<DashboardWidget> addWidgetNow(Db database, UuidGenerator uuid, QString contextId,
                                          QString widgetType)
{
    const DashboardLayout layout = co_await ensureLayout(database, uuid, contextId);
    const QList<DashboardWidget> current = co_await widgetsOf(database, layout.id);
    // Starting from 0 means the first widget of an empty layout gets 1. With stored orders 0, 1
    // and 5 the new one gets 6, which puts it last even when there are gaps.
    qint64 highest = 0;
    for (const DashboardWidget &widget : current)
        highest = std::max(highest, widget.sortOrder);

    const auto &widgets = database->dashboardWidgets();
    const QString id = uuid();
    const auto written = db::DashboardWidgetsCompanion::insert(id, layout.id, widgetType, {}, {},
                                                               {}, {}, {}, highest + 1);
    co_await database->insert(widgets, written);
    co_await touch(database, layout.id);
    const sql::SelectOptions byId{.where = widgets.id.equals(id)};
    const std::optional<DashboardWidget> added = co_await database->selectOne(widgets, byId);
    if (!added)
        throw StateError(QStringLiteral("Dashboard widget was not stored"));
    DashboardWidget widget = *added;
    co_return widget;
}

QCoro::Task<> removeWidgetNow(Db database, UuidGenerator uuid, QString contextId, QString widgetId)
{
    const DashboardLayout layout = co_await ensureLayout(database, uuid, contextId);
    const auto &widgets = database->dashboardWidgets();
    // Matching the layout as well as the id keeps a widget of another context from being deleted.
    // An id that matches nothing deletes no row, but the layout is still touched.
    const std::optional<sql::SqlExpr> condition =
        widgets.layoutId.equals(layout.id) && widgets.id.equals(widgetId);
    co_await database->deleteWhere(widgets, condition);
    co_await touch(database, layout.id);
}

// Numbers the widgets by their place in the list: for b, c, a the orders become b 0, c 1, a 2. Ids
// that are not on this context's layout match no row, yet still use up their number.
QCoro::Task<> reorderNow(Db database, UuidGenerator uuid, QString contextId, QStringList widgetIds)
{
    const DashboardLayout layout = co_await ensureLayout(database, uuid, contextId);
    const auto &widgets = database->dashboardWidgets();
    for (qsizetype i = 0; i < widgetIds.size(); ++i) {
        db::DashboardWidgetsCompanion record;
        record.sortOrder = qint64(i);
        const std::optional<sql::SqlExpr> condition =
            widgets.layoutId.equals(layout.id) && widgets.id.equals(widgetIds.at(i));
        co_await database->update(widgets, record, condition);
    }
    co_await touch(database, layout.id);
}

} // namespace

DashboardLayoutService::DashboardLayoutService(std::shared_ptr<AppDatabase> database,
                                               UuidGenerator uuid)
    : m_db(std::move(database))
    , m_uuid(std::move(uuid))
{}

QCoro::Task<QList<DashboardWidget>> DashboardLayoutService::ensureWidgets(QString contextId)
{
    // The queued operation yields no value, so its result travels through this shared list, which
    // both the closure and this coroutine keep alive.
    auto result = std::make_shared<QList<DashboardWidget>>();
    const std::function<QCoro::Task<>()> operation = [database = m_db, uuid = m_uuid, contextId,
                                                      result] {
        // The inner lambda captures nothing and takes everything as parameters, because a
        // coroutine copies its parameters into its own frame, while captures stay in the closure
        // object and would dangle if that were destroyed during a suspension.
        return [](Db d, UuidGenerator u, QString c,
                  std::shared_ptr<QList<DashboardWidget>> out) -> QCoro::Task<> {
            *out = co_await ensureWidgetsNow(d, u, c);
        }(database, uuid, contextId, result);
    };
    co_await m_operations.run(operation);
    QList<DashboardWidget> widgets = *result;
    co_return widgets;
}

QCoro::Task<DashboardWidget> DashboardLayoutService::addWidget(QString contextId,
                                                               QString widgetType)
{
    // Starts as a default widget and is read only after run has completed. If the operation's
    // exception comes out of that await, the placeholder is never returned.
    auto result = std::make_shared<DashboardWidget>();
    const std::function<QCoro::Task<>()> operation = [database = m_db, uuid = m_uuid, contextId,
                                                      widgetType, result] {
        return [](Db d, UuidGenerator u, QString c, QString t,
                  std::shared_ptr<DashboardWidget> out) -> QCoro::Task<> {
            *out = co_await addWidgetNow(d, u, c, t);
        }(database, uuid, contextId, widgetType, result);
    };
    co_await m_operations.run(operation);
    DashboardWidget widget = *result;
    co_return widget;
}

QCoro::Task<> DashboardLayoutService::removeWidget(QString contextId, QString widgetId)
{
    const std::function<QCoro::Task<>()> operation = [database = m_db, uuid = m_uuid, contextId,
                                                      widgetId] {
        // No inner lambda is needed here: removeWidgetNow takes its arguments by value and already
        // returns a task without a result.
        return removeWidgetNow(database, uuid, contextId, widgetId);
    };
    co_await m_operations.run(operation);
}

QCoro::Task<> DashboardLayoutService::reorder(QString contextId, QStringList widgetIds)
{
    // The closure holds its own copies of the ids and of the database pointer, so it does not
    // refer back to this coroutine's parameters.
    const std::function<QCoro::Task<>()> operation = [database = m_db, uuid = m_uuid, contextId,
                                                      widgetIds] {
        return reorderNow(database, uuid, contextId, widgetIds);
    };
    co_await m_operations.run(operation);
}

} // namespace kestrune
