/*
 * Sends short moves, stops and zoom steps to a camera and keeps the busy flag and zoom label that
 * an overlay binds to. Each coroutine copies the services and the resource id before it first
 * waits, and afterwards reaches the controller only through a QPointer, so a command under way can
 * finish after the controller is destroyed. Zoom replies reach the label through applyZoomResult,
 * which falls back to loading the stored resource. Once hide has been called, late results are
 * dropped.
 */
#include "core/media/camera_ptz_controller.h"

#include "core/common/async.h"
#include "core/common/errors.h"
#include "core/media/camera_zoom_label.h"

#include <QPointer>
#include <QTimer>

#include <QCoro/QCoroTimer>

namespace kestrune {

CameraPtzController::CameraPtzController(Services services, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
{}

CameraPtzController::~CameraPtzController() = default;

void CameraPtzController::setResourceId(const QString &id)
{
    if (m_resourceId == id)
        return;
    m_resourceId = id;
    Q_EMIT inputsChanged();
}

void CameraPtzController::setEnabled(bool enabled)
{
    if (m_enabled == enabled)
        return;
    m_enabled = enabled;
    Q_EMIT inputsChanged();
    // The active property depends on both flags but notifies through busyChanged, so a binding to
    // it would go stale without this second signal.
    Q_EMIT busyChanged();
}

void CameraPtzController::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    Q_EMIT busyChanged();
}

void CameraPtzController::setZoomLabel(const QString &label)
{
    if (m_zoomLabel == label)
        return;
    m_zoomLabel = label;
    Q_EMIT zoomLabelChanged();
}

void CameraPtzController::reportFailure(std::exception_ptr error)
{
    if (m_services.showSnackBar)
        m_services.showSnackBar(QStringLiteral("PTZ command failed: ") + errorText(error));
}

// Runs move, pause and stop as one sequence. The busy flag is set before the first wait, so a
// second nudge during the pause returns without sending anything; stop and tapZoom do not test the
// flag and still go through. The direction is taken by value because the coroutine may outlive the
// caller's string.
QCoro::Task<> CameraPtzController::nudge(QString direction)
{
    if (!m_enabled || m_busy)
        co_return;
    setBusy(true);
    QPointer<CameraPtzController> self(this);
    auto services = m_services;
    const QString resourceId = m_resourceId;
    const auto pause = m_stopDelay;
    std::exception_ptr failure;
    try {
        Json move{{"direction", direction.toStdString()}};
        co_await services.executePtz(resourceId, move);
        // A precise timer: a coarse one may fire up to 5 % early.
        QTimer pauseTimer;
        pauseTimer.setTimerType(Qt::PreciseTimer);
        pauseTimer.setSingleShot(true);
        // Starting before the wait loses nothing: the timeout comes from the event loop, which
        // runs only after this coroutine suspends.
        pauseTimer.start(pause);
        co_await pauseTimer;
        // Sent whatever became of the overlay: some cameras keep moving until told to stop.
        Json stop{{"direction", "STOP"}};
        co_await services.executePtz(resourceId, stop);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || !self->m_shown)
        co_return;
    if (failure)
        self->reportFailure(failure);
    self->setBusy(false);
}

QCoro::Task<> CameraPtzController::stop()
{
    if (!m_enabled)
        co_return;
    QPointer<CameraPtzController> self(this);
    auto services = m_services;
    const QString resourceId = m_resourceId;
    std::exception_ptr failure;
    try {
        Json stop{{"direction", "STOP"}};
        co_await services.executePtz(resourceId, stop);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && self && self->m_shown)
        self->reportFailure(failure);
}

QCoro::Task<> CameraPtzController::tapZoom(QString zoom)
{
    if (!m_enabled)
        co_return;
    QPointer<CameraPtzController> self(this);
    auto services = m_services;
    const QString resourceId = m_resourceId;
    std::exception_ptr failure;
    try {
        Json step{{"zoom", zoom.toStdString()}};
        const Json reply = co_await services.executePtz(resourceId, step);
        if (!self || !self->m_shown)
            co_return;
        // Called inside the try so that the TypeError for a malformed label ends in the same
        // report as a failed command.
        self->applyZoomResult(reply);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && self && self->m_shown)
        self->reportFailure(failure);
}

// Decides where the new label comes from. A reply with "2.5x" is shown as it stands, while a
// missing, null or empty label leads to a reload of the resource. Any other type, such as the
// number 2, throws.
void CameraPtzController::applyZoomResult(const Json &reply)
{
    Json label;
    if (reply.is_object() && reply.contains("zoom_label"))
        label = reply["zoom_label"];
    if (!label.is_null() && !label.is_string())
        throw TypeError(QStringLiteral("zoom_label is not a text"));
    if (label.is_string() && !label.get<std::string>().empty()) {
        setZoomLabel(QString::fromStdString(label.get<std::string>()));
        return;
    }
    detach(loadZoomLabel());
}

QCoro::Task<> CameraPtzController::loadZoomLabel()
{
    if (!m_services.loadResource)
        co_return;
    QPointer<CameraPtzController> self(this);
    auto services = m_services;
    const QString resourceId = m_resourceId;
    const std::optional<ResourceModel> resource = co_await services.loadResource(resourceId);
    if (!self || !self->m_shown || !resource)
        co_return;
    // An absent label never clears the one shown.
    if (const auto label = cameraZoomLabel(*resource))
        self->setZoomLabel(*label);
}

void CameraPtzController::nudgeDirection(const QString &direction)
{
    detach(nudge(direction));
}

void CameraPtzController::stopMoving()
{
    detach(stop());
}

void CameraPtzController::zoom(const QString &zoom)
{
    detach(tapZoom(zoom));
}

void CameraPtzController::start()
{
    detach(loadZoomLabel());
}

} // namespace kestrune
