/*
 * Reads a resource's controls into a list model and sends the user's changes back as actions, one
 * at a time. The row methods turn their input into JSON and meet in send, which passes a copy of
 * the control to applyControl. A successful change emits applied and then reads the controls again
 * through the same loadFlow that serves the first load. m_savingKey names the control being saved
 * and doubles as the lock against a second change.
 */
#include "modules/resources/detail/resource_state_control_panel_controller.h"

#include "core/common/async.h"
#include "core/common/errors.h"
#include "modules/resources/detail/resource_control_values.h"
#include "shared/widgets/kestrune_messenger.h"

namespace kestrune {

ResourceStateControlPanelController::ResourceStateControlPanelController(QObject *parent)
    : ResourceStateControlPanelController(resourceDetailBackend(), parent)
{}

// The model is a child of this object, which therefore deletes it. Loads are detached without an
// error handler because loadFlow turns failures into the error status.
ResourceStateControlPanelController::ResourceStateControlPanelController(
    ResourceDetailBackend backend, QObject *parent)
    : QObject(parent)
    , m_backend(std::move(backend))
    , m_model(new ResourceControlListModel(this))
    , m_load(this, [this] { detach(loadControls()); })
{}

ResourceStateControlPanelController::~ResourceStateControlPanelController() = default;

void ResourceStateControlPanelController::setResourceId(const QString &id)
{
    // A new id alone does not reload: the page hands a new token (or a new panel) with it.
    if (m_resourceId == id)
        return;
    m_resourceId = id;
    emit resourceIdChanged();
}

void ResourceStateControlPanelController::setEnabled(bool enabled)
{
    if (m_enabled == enabled)
        return;
    m_enabled = enabled;
    emit enabledChanged();
    // The key has not changed, but bindings that follow this signal are evaluated again when the
    // panel is switched on or off.
    emit savingKeyChanged();
}

void ResourceStateControlPanelController::setReloadToken(int token)
{
    m_load.setReloadToken(token, [this] { emit reloadTokenChanged(); });
}

QString ResourceStateControlPanelController::emptyText() const
{
    return m_enabled ? QStringLiteral("No state parameters available for this resource.")
                     : QStringLiteral("Connect to the runtime to load controls.");
}

void ResourceStateControlPanelController::setStatus(PageLoad::Status status, const QString &error)
{
    // Signals only when m_load reports a change, so setting the same status and error again stays
    // silent.
    if (m_load.setStatus(status, error))
        emit statusChanged();
}

void ResourceStateControlPanelController::setSavingKey(const QString &key)
{
    // An empty key means that nothing is being saved.
    if (m_savingKey == key)
        return;
    m_savingKey = key;
    emit savingKeyChanged();
}

// ---- loading -------------------------------------------------------------------------------

void ResourceStateControlPanelController::retry()
{
    m_load.retry();
}

QCoro::Task<> ResourceStateControlPanelController::loadControls()
{
    QPointer<ResourceStateControlPanelController> self(this);
    ResourceDetailBackend backend = m_backend;
    const QString id = m_resourceId;
    co_await loadFlow(self, backend, id);
}

QCoro::Task<>
ResourceStateControlPanelController::loadFlow(QPointer<ResourceStateControlPanelController> self,
                                              ResourceDetailBackend backend, QString resourceId)
{
    if (!self)
        co_return;
    // Controls shown stay while they are read again (after a change, a new token): the page
    // keeps its place.
    const bool shown = self->m_load.status() == PageLoad::Status::data;
    // The ticket marks this as the newest load; the older one's result or error is discarded when
    // it arrives.
    const PageLoad::Ticket ticket = shown ? self->m_load.beginQuietly() : self->m_load.begin();
    if (!shown)
        self->setStatus(PageLoad::Status::loading);
    try {
        const RuntimeConfig config = co_await backend.loadConfig();
        if (!self)
            co_return;
        // Thrown rather than set directly, so a missing configuration ends in the same error
        // status as a failed request, with this text as its message.
        if (!config.isConfigured())
            throw StateError(QStringLiteral("Connect to the runtime to view controls."));
        QList<ResourceControlModel> controls =
            co_await backend.resourceControls(config, resourceId);
        if (!ticket)
            co_return;
        // Read before the move, since the list's content is not to be relied on afterwards.
        const bool empty = controls.isEmpty();
        // The rows are filled before the status changes, so whoever reacts to the data status
        // finds them already there.
        self->m_model->setControls(std::move(controls));
        self->setStatus(empty ? PageLoad::Status::empty : PageLoad::Status::data);
    } catch (...) {
        const QString text = kestrune::errorText(std::current_exception());
        // The failure of an outdated load must not clear the controls that a newer one has
        // fetched.
        if (!ticket)
            co_return;
        // The previous controls are not shown while the error is.
        self->m_model->setControls({});
        self->setStatus(PageLoad::Status::error, text);
    }
}

// ---- changes -------------------------------------------------------------------------------

QCoro::Task<> ResourceStateControlPanelController::applyControl(ResourceControlModel control,
                                                                Json value)
{
    // Changes to a read-only control, on a disabled panel or during another save are dropped
    // without a message. Being enabled is checked only here, so disabling the panel later does not
    // stop a change already under way.
    if (!m_enabled || !control.writable || !m_savingKey.isEmpty())
        co_return;
    QPointer<ResourceStateControlPanelController> self(this);
    ResourceDetailBackend backend = m_backend;
    const QString id = m_resourceId;
    co_await applyFlow(self, backend, id, control, value);
}

QCoro::Task<>
ResourceStateControlPanelController::applyFlow(QPointer<ResourceStateControlPanelController> self,
                                               ResourceDetailBackend backend, QString resourceId,
                                               ResourceControlModel control, Json value)
{
    // Set before the first suspension, so a second change in the same turn of the event loop is
    // already refused.
    self->setSavingKey(control.key);
    try {
        const QString action = QStringLiteral("device.set");
        const Json params = deviceSetParams(control, value);
        co_await backend.executeAction(resourceId, action, params);
        if (!self)
            co_return;
        emit self->applied();
        // A slot connected to applied may destroy the panel, so the pointer is tested again even
        // though nothing was awaited in between.
        if (!self)
            co_return;
        // loadFlow handles its own errors, so a failed reading does not turn an accepted change
        // into "Update failed". The panel then shows the error, and the message still says that
        // the control was updated.
        co_await loadFlow(self, backend, resourceId);
        if (self)
            KestruneMessenger::instance()->showSnackBar(control.label + QStringLiteral(" updated"));
    } catch (...) {
        if (self)
            KestruneMessenger::instance()->showSnackBar(
                QStringLiteral("Update failed: ") + kestrune::errorText(std::current_exception()));
    }
    // Released only after the controls have been read again, so the next change starts from the
    // new values.
    if (self)
        self->setSavingKey({});
}

void ResourceStateControlPanelController::send(int row, Json value)
{
    const ResourceControlModel *control = m_model->at(row);
    if (!control)
        return;
    // The control is passed by value: the pointer leads into the model, whose rows are replaced by
    // the reload that follows the change. A row that is out of date gives null above and sends
    // nothing.
    detach(applyControl(*control, std::move(value)));
}

void ResourceStateControlPanelController::setBoolean(int row, bool on)
{
    send(row, Json(on));
}

void ResourceStateControlPanelController::chooseOption(int row, const QString &key)
{
    // The option's key is only its handle in the list; the value sent is the one the control
    // defines for it.
    if (const ResourceControlModel *control = m_model->at(row))
        send(row, enumValueForKey(*control, key));
}

void ResourceStateControlPanelController::releaseSlider(int row, double value)
{
    if (const ResourceControlModel *control = m_model->at(row))
        send(row, coerceNumber(*control, value));
}

void ResourceStateControlPanelController::applyNumberText(int row, const QString &text)
{
    const ResourceControlModel *control = m_model->at(row);
    if (!control)
        return;
    // Text that does not parse is ignored without a message.
    if (const std::optional<Json> value = numberFieldValue(*control, text))
        send(row, *value);
}

void ResourceStateControlPanelController::applyText(int row, const QString &text)
{
    // Sent as a JSON string whatever it looks like, so "12" stays text and does not become a
    // number.
    send(row, Json(json::ss(text)));
}

void ResourceStateControlPanelController::applyCurrent(int row)
{
    // Sends the value last read from the runtime once more, or JSON null when the control has
    // none.
    if (const ResourceControlModel *control = m_model->at(row))
        send(row, control->value.value_or(Json()));
}

QString ResourceStateControlPanelController::filterNumberText(const QString &text)
{
    return filterNumberInput(text);
}

QString ResourceStateControlPanelController::sliderReadout(int row, double current) const
{
    const ResourceControlModel *control = m_model->at(row);
    // The qualification is needed: inside the class the plain name finds this method, which hides
    // the free function. An unknown row gives an empty text.
    return control ? kestrune::sliderReadout(*control, current) : QString();
}

} // namespace kestrune
