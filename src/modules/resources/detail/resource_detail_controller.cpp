/*
 * Loads one resource for the detail page, derives the page's display values from it and runs its
 * functions. The member entry points copy the backend, the id and, for an action, the resource,
 * then hand them with a QPointer to static coroutines, so that a page closed in mid-flight leaves
 * nothing dangling. A refresh synchronises, raises the reload tokens and loads; an action runs,
 * raises one token, deals with its result and reloads quietly. The getters read m_resource and the
 * cached m_status, so both must be set before their change signals go out.
 */
#include "modules/resources/detail/resource_detail_controller.h"

#include "core/common/async.h"
#include "core/common/errors.h"
#include "core/services/active_context.h"
#include "modules/resources/resource_helpers.h"
#include "shared/pages/page_sync.h"
#include "shared/widgets/kestrune_messenger.h"

#include <QCoroSignal>
#include <QTimer>
#include <QUuid>

#include <algorithm>

namespace kestrune {

namespace {

const QString kSnapshotAction = QStringLiteral("camera.snapshot");

/// The result's "url" when it is a non-empty text.
std::optional<QString> resultUrl(const Json &result)
{
    // find is meant for objects here; an action may answer with null, an array or a plain value,
    // and each of those counts as having no URL.
    if (!result.is_object())
        return std::nullopt;
    const auto it = result.find("url");
    if (it == result.end() || !it->is_string())
        return std::nullopt;
    // get_ref would throw on another type, so the string test above has to come first.
    QString url = json::qs(it->get_ref<const std::string &>());
    if (url.isEmpty())
        return std::nullopt;
    return url;
}

/// A metadata member as text, or none when absent or null.
std::optional<QString> metadataText(const Json &metadata, std::string_view key)
{
    // Null is treated like a missing key, so the header gets no separator followed by an empty or
    // "null" part.
    if (!metadata.is_object())
        return std::nullopt;
    const auto it = metadata.find(key);
    if (it == metadata.end() || it->is_null())
        return std::nullopt;
    return json::textForm(*it);
}

} // namespace

ResourceDetailController::ResourceDetailController(QObject *parent)
    : ResourceDetailController(resourceDetailBackend(), parent)
{}

// The status is cached before the subscription starts, so the first callback has a true value to
// compare with. The backend's functions may be unset, which is why optional ones are tested before
// use.
ResourceDetailController::ResourceDetailController(ResourceDetailBackend backend, QObject *parent)
    : QObject(parent)
    , m_backend(std::move(backend))
    // A failed read is not reported: the page keeps its progress ring until a later load.
    , m_load(this, [this] { detach(loadResource(), [](std::exception_ptr) {}); })
{
    m_status = status();
    if (m_backend.listenConnection) {
        QPointer<ResourceDetailController> self(this);
        // The subscription lasts as long as m_subscription is held. The callback still goes
        // through the QPointer rather than a bare this, so a late call finds null instead of a
        // destroyed controller.
        m_subscription = m_backend.listenConnection([self] {
            if (!self)
                return;
            const RuntimeConnectionStatus now = self->status();
            // The listener is called for every change of the connection state, which also carries
            // a message. Only a different status matters to the bindings, so the others are
            // dropped here.
            if (now == self->m_status)
                return;
            self->m_status = now;
            emit self->connectionChanged();
        });
    }
}

ResourceDetailController::~ResourceDetailController()
{
    // The top bar returns to its own title once the page is gone. Done at once rather than
    // later: the container may be gone by then.
    if (m_backend.setShellTitle && m_backend.shellTitle && m_backend.shellTitle() != std::nullopt)
        m_backend.setShellTitle(std::nullopt);
}

// Asks the backend for the live status, and counts a backend without that function as
// disconnected. The getters use the cached m_status instead, so they agree with the last
// connectionChanged.
RuntimeConnectionStatus ResourceDetailController::status() const
{
    return m_backend.connectionStatus ? m_backend.connectionStatus()
                                      : RuntimeConnectionStatus::disconnected;
}

void ResourceDetailController::setResourceId(const QString &id)
{
    // A new id for a page already shown loads again.
    m_load.setKey(m_resourceId, id, [this] { emit resourceIdChanged(); });
}

// ---- presentation --------------------------------------------------------------------------

QString ResourceDetailController::name() const
{
    return m_resource ? m_resource->name : QString();
}

QString ResourceDetailController::headerText() const
{
    // Builds the line from the type and whichever metadata parts exist: type "camera", provider
    // "local" and area "Garden" give "camera · local · Garden", and without a provider it is
    // "camera · Garden".
    if (!m_resource)
        return {};
    QString text = m_resource->type;
    const QString separator = QStringLiteral(" \u00b7 ");
    if (const auto provider = metadataText(m_resource->metadata, "provider"))
        text += separator + *provider;
    if (const auto area = metadataText(m_resource->metadata, "area"))
        text += separator + *area;
    return text;
}

QString ResourceDetailController::typeIcon() const
{
    return m_resource ? iconForResourceType(m_resource->type).name : QString();
}

bool ResourceDetailController::typeIconOutlined() const
{
    return m_resource && iconForResourceType(m_resource->type).outlined;
}

bool ResourceDetailController::inErrorState() const
{
    return m_resource && resourceInErrorState(*m_resource);
}

QColor ResourceDetailController::errorBackground()
{
    return resourceErrorBackgroundColor();
}

bool ResourceDetailController::showsInlineStream() const
{
    return m_resource && showsInlineCameraStream(*m_resource);
}

bool ResourceDetailController::showPtz() const
{
    return m_resource && showsCameraPtz(*m_resource);
}

bool ResourceDetailController::zoomSupported() const
{
    return m_resource && cameraZoomSupported(*m_resource);
}

QVariantList ResourceDetailController::stateRows() const
{
    QVariantList rows;
    // A state that is not an object, null included, gives no rows.
    if (!m_resource || !m_resource->state.is_object())
        return rows;
    QList<std::pair<QString, QString>> entries;
    for (auto it = m_resource->state.begin(); it != m_resource->state.end(); ++it) {
        const Json &value = it.value();
        // Strings are taken raw so that they show without JSON quotes; numbers, booleans and
        // nested values go through textForm.
        entries.append({json::qs(it.key()), value.is_string()
                                                ? json::qs(value.get_ref<const std::string &>())
                                                : json::textForm(value)});
    }
    // QString's operator< is code-unit order.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    // The sort runs on the converted keys because UTF-8 byte order and UTF-16 code-unit order
    // differ outside the basic plane: U+FF5E precedes U+1F600 as UTF-8, but follows it here, since
    // the latter starts with the unit D83D.
    for (const auto &[key, value] : entries)
        rows.append(QVariantMap{{QStringLiteral("key"), key}, {QStringLiteral("value"), value}});
    return rows;
}

QString ResourceDetailController::emptyStateText() const
{
    if (!m_resource)
        return {};
    return QStringLiteral("No state available \u00b7 summary: ") + stateSummary(*m_resource);
}

QVariantList ResourceDetailController::functions() const
{
    QVariantList list;
    if (!m_resource)
        return list;
    for (const QString &id : executableActions(*m_resource)) {
        const KestruneIconRef icon = actionIcon(id);
        list.append(QVariantMap{{QStringLiteral("id"), id},
                                {QStringLiteral("label"), actionLabel(id)},
                                {QStringLiteral("icon"), icon.name},
                                {QStringLiteral("iconOutlined"), icon.outlined}});
    }
    return list;
}

QString ResourceDetailController::noFunctionsText() const
{
    return functionsAvailable() ? QStringLiteral("No executable functions for this resource.")
                                : QStringLiteral("Connect to the runtime to run functions.");
}

QStringList ResourceDetailController::capabilityWords() const
{
    QStringList words;
    if (!m_resource)
        return words;
    // Dotted entries are left out: "motion", "camera.snapshot" and "audio" become "audio",
    // "motion". Duplicates are kept.
    for (const QString &capability : m_resource->capabilities) {
        if (!capability.contains(QLatin1Char('.')))
            words << capability;
    }
    std::sort(words.begin(), words.end());
    return words;
}

bool ResourceDetailController::functionsAvailable() const
{
    // Connecting counts as available too, so functions stay usable while a connection is being set
    // up.
    return m_status != RuntimeConnectionStatus::disconnected;
}

bool ResourceDetailController::connecting() const
{
    return m_status == RuntimeConnectionStatus::connecting;
}

bool ResourceDetailController::connected() const
{
    return m_status == RuntimeConnectionStatus::connected;
}

bool ResourceDetailController::isOpenableUrl(const QUrl &url)
{
    static const QStringList schemes{QStringLiteral("http"), QStringLiteral("https"),
                                     QStringLiteral("rtsp"), QStringLiteral("rtsps")};
    return url.isValid() && !url.host().isEmpty() && schemes.contains(url.scheme().toLower());
}

bool ResourceDetailController::isOpenableUrl(const QString &url)
{
    return isOpenableUrl(QUrl(url, QUrl::TolerantMode));
}

// ---- loading -------------------------------------------------------------------------------

QCoro::Task<> ResourceDetailController::loadResource()
{
    // The copies live in the coroutine's frame, so the flow does not read members of a controller
    // that may be destroyed while it waits. Nothing of this object is touched after the await.
    QPointer<ResourceDetailController> self(this);
    ResourceDetailBackend backend = m_backend;
    const QString id = m_resourceId;
    co_await loadFlow(self, backend, id);
}

QCoro::Task<> ResourceDetailController::loadFlow(QPointer<ResourceDetailController> self,
                                                 ResourceDetailBackend backend, QString resourceId,
                                                 bool keepShown)
{
    if (!self)
        co_return;
    // Staying quiet needs the shown resource to be the one being read. After a change of id the
    // old content belongs to another resource, so the load goes through the visible loading state.
    const bool keep = keepShown && self->m_load.status() == PageLoad::Status::data &&
                      self->m_resource && self->m_resource->id == resourceId;
    // Taken before the ticket, so it describes what the previous load left behind. A page already
    // in its loading state is not told so a second time.
    const bool shown = !self->loading() || self->notFound();
    const PageLoad::Ticket ticket = keep ? self->m_load.beginQuietly() : self->m_load.begin();
    if (shown && !keep) {
        self->m_load.setStatus(PageLoad::Status::loading);
        emit self->resourceChanged();
    }
    const QPointer<QObject> page(self.data());
    const bool pageThere = co_await syncWhenConfigured(page, backend.loadConfig, backend.sync);
    if (!pageThere || !self)
        co_return;
    std::optional<ResourceModel> resource = co_await backend.resourceById(resourceId);
    // The ticket fails once a newer load has begun, so a slow read for an earlier id cannot
    // overwrite the resource of a later one.
    if (!ticket)
        co_return;
    // The resource and the load status are both in place before the signal, because loading,
    // notFound and the display values are all read again on that one signal.
    self->m_resource = std::move(resource);
    self->m_load.finish(ticket,
                        self->m_resource ? PageLoad::Status::data : PageLoad::Status::empty);
    emit self->resourceChanged();
    // A resource that was not found passes no title, which gives the top bar its own title back.
    self->scheduleShellTitle(self->m_resource ? std::optional<QString>(self->m_resource->name)
                                              : std::nullopt);
}

void ResourceDetailController::scheduleShellTitle(std::optional<QString> title)
{
    QPointer<ResourceDetailController> self(this);
    // The zero timer puts the change off until control is back in the event loop. With this as its
    // context it is dropped when the controller is destroyed, so a pending title cannot undo the
    // destructor's reset.
    QTimer::singleShot(0, this, [self, title] {
        if (!self || !self->m_backend.setShellTitle || !self->m_backend.shellTitle)
            return;
        // Comparing first avoids writing a title that is already set.
        if (self->m_backend.shellTitle() != title)
            self->m_backend.setShellTitle(title);
    });
}

QCoro::Task<> ResourceDetailController::reload()
{
    QPointer<ResourceDetailController> self(this);
    ResourceDetailBackend backend = m_backend;
    const QString id = m_resourceId;
    co_await reloadFlow(self, backend, id);
}

QCoro::Task<> ResourceDetailController::reloadFlow(QPointer<ResourceDetailController> self,
                                                   ResourceDetailBackend backend,
                                                   QString resourceId)
{
    const QPointer<QObject> page(self.data());
    const bool pageThere = co_await syncWhenConfigured(page, backend.loadConfig, backend.sync);
    if (!pageThere || !self)
        co_return;
    const bool stream = true;
    // Raised after the synchronisation, so panels that follow the tokens read again once the new
    // data has been pulled.
    self->raiseReloadToken(stream);
    co_await loadFlow(self, backend, resourceId);
}

// The general token rises on every call, the stream token only on request, and one signal serves
// both. From 3 and 1, a refresh gives 4 and 2, and an action after it gives 5 and 2.
void ResourceDetailController::raiseReloadToken(bool stream)
{
    ++m_reloadToken;
    if (stream)
        ++m_streamReloadToken;
    emit reloadTokenChanged();
}

void ResourceDetailController::refresh()
{
    detach(reload(), [](std::exception_ptr) {});
}

void ResourceDetailController::controlApplied()
{
    const bool stream = false;
    // The stream token stays as it is, so whatever follows it is not restarted by a mere change of
    // a control. The load after it keeps the shown resource on the page.
    raiseReloadToken(stream);
    QPointer<ResourceDetailController> self(this);
    detach(loadFlow(self, m_backend, m_resourceId, true), [](std::exception_ptr) {});
}

// ---- functions -----------------------------------------------------------------------------

void ResourceDetailController::setRunningAction(const QString &id)
{
    if (m_runningAction == id)
        return;
    m_runningAction = id;
    emit runningActionChanged();
}

void ResourceDetailController::run(const QString &actionId)
{
    // Calls made without a resource, while disconnected or during another function are dropped
    // silently. runAction itself checks only for the resource, so direct callers must see to the
    // other two conditions.
    if (!m_resource || !functionsAvailable() || !m_runningAction.isEmpty())
        return;
    // No error handler is needed for the action, since actionFlow catches its failures and shows
    // them.
    detach(runAction(actionId));
}

QCoro::Task<> ResourceDetailController::runAction(QString actionId)
{
    if (!m_resource)
        co_return;
    QPointer<ResourceDetailController> self(this);
    ResourceDetailBackend backend = m_backend;
    // Copied because a load finishing during the action may replace m_resource, while the snapshot
    // event must still describe the resource the action ran on.
    ResourceModel resource = *m_resource;
    co_await actionFlow(self, backend, resource, actionId);
}

QCoro::Task<> ResourceDetailController::actionFlow(QPointer<ResourceDetailController> self,
                                                   ResourceDetailBackend backend,
                                                   ResourceModel resource, QString actionId)
{
    // Runs before the first suspension, as a QCoro task starts at once. A second run in the same
    // turn of the event loop therefore already finds the marker set.
    self->setRunningAction(actionId);
    try {
        const QString resourceId = resource.id;
        const Json params = defaultActionParams(actionId);
        const Json result = co_await backend.executeAction(resourceId, actionId, params);
        if (!self)
            co_return;
        const bool stream = false;
        // Raised before the result is presented, so the panels need not wait for the user to
        // answer the snapshot dialog.
        self->raiseReloadToken(stream);
        if (actionId == kSnapshotAction) {
            // The event is stored before the dialog, so it is kept whatever the user answers. If
            // storing it throws, the dialog is skipped and the failure message appears.
            co_await recordLocalSnapshotEvent(backend, resource, result);
            if (!self)
                co_return;
            co_await showSnapshotResult(self, backend, result);
            if (!self)
                co_return;
        } else {
            KestruneMessenger::instance()->showSnackBar(actionLabel(actionId) +
                                                        QStringLiteral(" completed"));
        }
        co_await loadFlow(self, backend, resourceId, true);
    } catch (...) {
        if (self)
            KestruneMessenger::instance()->showSnackBar(QStringLiteral("Action failed: ") +
                                                        errorText(std::current_exception()));
    }
    // The early returns above happen only when the controller is gone, so a living one always gets
    // here, after success or failure, and accepts functions again.
    if (self)
        self->setRunningAction({});
}

QCoro::Task<> ResourceDetailController::recordLocalSnapshotEvent(ResourceDetailBackend backend,
                                                                 ResourceModel resource,
                                                                 Json result)
{
    const std::optional<QString> url = resultUrl(result);
    // Without a URL there is nothing for an event to point to, so none is stored;
    // showSnapshotResult tells the user.
    if (!url)
        co_return;
    EventModel event;
    event.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    event.contextId =
        createContextId(backend.activeContext ? backend.activeContext() : QStringLiteral("all"));
    event.providerId = resource.providerId;
    event.resourceId = resource.id;
    event.type = kSnapshotAction;
    event.severity = EventSeverity::info;
    const std::string text = json::ss(*url);
    // The same address is stored under both keys, so a reader of either one finds it.
    event.data = Json::object({{"snapshot_url", text}, {"url", text}, {"source", "manual"}});
    event.createdAt = DateTime::nowUtc();
    co_await backend.insertEvent(event);
}

QCoro::Task<> ResourceDetailController::showSnapshotResult(QPointer<ResourceDetailController> self,
                                                           ResourceDetailBackend backend,
                                                           Json result)
{
    const std::optional<QString> url = resultUrl(result);
    if (!url) {
        KestruneMessenger::instance()->showSnackBar(
            QStringLiteral("Snapshot captured, but no URL was returned"), 4000);
        co_return;
    }
    // The bare pointer is used only before the coroutine suspends; after the wait, self is tested
    // again.
    ResourceDetailController *page = self.data();
    auto answered = &ResourceDetailController::snapshotAnswered;
    // A negative timeout waits without limit. Until the answer comes, actionFlow is suspended too,
    // so the running action stays set and run refuses others.
    const std::chrono::milliseconds noTimeout{-1};
    // Listening before asking: the page may answer while the request is still being emitted.
    QCoro::Task<std::optional<bool>> waiting = qCoro(page, answered, noTimeout);
    emit page->snapshotReady(*url);
    const std::optional<bool> answer = co_await std::move(waiting);
    if (!self || !answer || !*answer)
        co_return;
    // A daemon-given URL must not start other handlers.
    const QUrl parsed(*url, QUrl::StrictMode);
    if (isOpenableUrl(parsed) && backend.openUrl)
        backend.openUrl(parsed);
}

void ResourceDetailController::answerSnapshot(bool open)
{
    // Wakes the wait in showSnapshotResult; when no snapshot is pending, that flow is not
    // listening and the answer has no effect there.
    emit snapshotAnswered(open);
}

} // namespace kestrune
