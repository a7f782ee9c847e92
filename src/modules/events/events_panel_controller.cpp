/*
 * Loads the newest events into the list model and reads and saves the retention text. A change
 * reported by the backend restarts the page load, whose callback is refreshAll. The reading flows
 * are static coroutines that carry a guarded pointer and their own backend copy, and check after a
 * wait whether the page still wants the result before they touch it.
 */
#include "modules/events/events_panel_controller.h"

#include "core/common/async.h"
#include "core/services/active_context.h"
#include "shared/widgets/kestrune_messenger.h"

#include <QScopeGuard>

namespace kestrune {

const QString EventsPanelController::retentionKey = QStringLiteral("event_retention_days");

EventsPanelController::EventsPanelController(QObject *parent)
    : EventsPanelController(eventsPanelBackend(), parent)
{}

EventsPanelController::EventsPanelController(EventsPanelBackend backend, QObject *parent)
    : QObject(parent)
    , m_backend(std::move(backend))
    , m_model(new EventListModel(this))
    , m_load(this, [this] { refreshAll(); })
{
    // A backend may come without listen, as in a test; calling an empty std::function would throw.
    if (m_backend.listen) {
        QPointer<EventsPanelController> self(this);
        m_subscription = m_backend.listen([self] {
            if (self)
                self->m_load.restart();
        });
    }
    m_load.complete();
}

EventsPanelController::~EventsPanelController() = default;

void EventsPanelController::refreshAll()
{
    // Once the stored text has arrived it is not read again, so a later refresh leaves the user's
    // edits alone. A failed read leaves the flag false, and the next refresh tries again.
    if (!m_retentionLoaded)
        detach(loadRetention());
    detach(loadEvents());
}

void EventsPanelController::setRetention(const QString &text)
{
    if (m_retention == text)
        return;
    m_retention = text;
    emit retentionChanged();
}

QCoro::Task<> EventsPanelController::retentionFlow(QPointer<EventsPanelController> self,
                                                   EventsPanelBackend backend)
{
    const QString key = retentionKey;
    const std::optional<QString> stored = co_await backend.readSetting(key);
    if (!self)
        co_return;
    // Replaces whatever was typed before the stored value arrived.
    self->m_retention = stored.value_or(QStringLiteral("30"));
    // Set before the signal, because retentionChanged announces both the text and this flag.
    self->m_retentionLoaded = true;
    emit self->retentionChanged();
}

QCoro::Task<> EventsPanelController::loadRetention()
{
    QPointer<EventsPanelController> self(this);
    EventsPanelBackend backend = m_backend;
    co_await retentionFlow(self, backend);
}

QCoro::Task<> EventsPanelController::saveRetention()
{
    QPointer<EventsPanelController> self(this);
    EventsPanelBackend backend = m_backend;
    const QString key = retentionKey;
    // Taken before the write starts, so typing during the save does not change what is stored: "
    // 14 " is written as "14".
    const QString value = m_retention.trimmed();
    m_retentionSaving = true;
    // Clears the flag when the write throws as well as when it succeeds; otherwise save() would
    // ignore further clicks for good.
    const auto done = qScopeGuard([self] {
        if (self)
            self->m_retentionSaving = false;
    });
    co_await backend.writeSetting(key, value);
    if (self)
        KestruneMessenger::instance()->showSnackBar(QStringLiteral("Event retention saved"), 4000);
}

void EventsPanelController::save()
{
    // QCoro runs a task at once up to its first wait, so the flag is already set when a second
    // click gets here.
    if (!m_retentionSaving)
        detach(saveRetention());
}

QCoro::Task<> EventsPanelController::eventsFlow(QPointer<EventsPanelController> self,
                                                EventsPanelBackend backend, PageLoad::Ticket ticket)
{
    QList<EventModel> kept;
    QHash<QString, ResourceModel> resources;
    try {
        const QString context =
            backend.activeContext ? backend.activeContext() : QStringLiteral("all");
        const int limit = eventLimit;
        const QList<EventModel> newest = co_await backend.loadEvents(limit);
        // A page gone meanwhile needs no resources, and its backend's container may be gone.
        if (!ticket.alive())
            co_return;
        // The context filter comes after the limit: fewer than 100 rows when some of the
        // newest events belong to another context.
        QStringList ids;
        for (const EventModel &event : newest) {
            if (!matchesContext(context, event.contextId))
                continue;
            kept << event;
            // Events without a resource are kept as rows but ask for nothing. An id repeats when
            // several events name the same resource; the hash below holds it once.
            if (!event.resourceId.isEmpty())
                ids << event.resourceId;
        }
        // Only the resources these rows name: a large home's every resource took seconds.
        const std::optional<QString> filter = filterContextId(context);
        const QList<ResourceModel> list = co_await backend.loadResources(ids, filter);
        for (const ResourceModel &resource : list)
            resources.insert(resource.id, resource);
    } catch (...) {
        // A failed read shows the empty list.
        kept.clear();
        resources.clear();
    }
    // Failed reads come through here too, so an outdated load cannot replace the rows with its
    // empty list. The lines below use self without a check of their own and rely on the ticket
    // testing false once the controller is gone.
    if (!ticket)
        co_return;
    // Read before the move below, after which kept no longer tells whether there were rows.
    const bool empty = kept.isEmpty();
    self->m_model->setEvents(std::move(kept), std::move(resources));
    bool changed = false;
    self->m_load.finish(ticket, empty ? PageLoad::Status::empty : PageLoad::Status::data, {},
                        &changed);
    if (changed)
        emit self->statusChanged();
}

QCoro::Task<> EventsPanelController::loadEvents()
{
    const PageLoad::Ticket ticket = m_load.begin();
    QPointer<EventsPanelController> self(this);
    EventsPanelBackend backend = m_backend;
    co_await eventsFlow(self, backend, ticket);
}

} // namespace kestrune
