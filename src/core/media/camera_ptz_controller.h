#pragma once

#include "core/common/json.h"
#include "core/models/resource_model.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace kestrune {

/// The commands and state of the PTZ overlay over a camera's video: short moves ("nudges"),
/// zoom steps and the zoom label. The overlay view only binds to it.
class CameraPtzController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString resourceId READ resourceId WRITE setResourceId NOTIFY inputsChanged)
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY inputsChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(bool active READ active NOTIFY busyChanged)
    Q_PROPERTY(QString zoomLabel READ zoomLabelText NOTIFY zoomLabelChanged)

public:
    /// What the overlay uses of the rest of the console.
    struct Services
    {
        /// Runs "camera.ptz" on a resource and gives the runtime's reply.
        std::function<QCoro::Task<Json>(QString resourceId, Json params)> executePtz;
        std::function<QCoro::Task<std::optional<ResourceModel>>(QString resourceId)> loadResource;
        /// The application-wide snack bar (outside any page).
        std::function<void(QString text)> showSnackBar;
    };

    explicit CameraPtzController(Services services, QObject *parent = nullptr);
    ~CameraPtzController() override;

    const QString &resourceId() const { return m_resourceId; }
    void setResourceId(const QString &id);
    bool enabled() const { return m_enabled; }
    void setEnabled(bool enabled);
    bool busy() const { return m_busy; }
    bool active() const { return m_enabled && !m_busy; }
    const std::optional<QString> &zoomLabel() const { return m_zoomLabel; }
    QString zoomLabelText() const { return m_zoomLabel.value_or(QString()); }

    /// The pause between a move and its stop.
    void setStopDelay(std::chrono::milliseconds delay) { m_stopDelay = delay; }
    /// The overlay leaves the screen: results that arrive later change nothing.
    Q_INVOKABLE void hide() { m_shown = false; }

    /// Moves the camera in `direction` ("UP", "DOWN", "LEFT", "RIGHT") for a moment.
    QCoro::Task<> nudge(QString direction);
    /// Stops the camera at once (Space on the pad), also while a nudge runs.
    QCoro::Task<> stop();
    /// One zoom step, "IN" or "OUT".
    QCoro::Task<> tapZoom(QString zoom);
    QCoro::Task<> loadZoomLabel();

    Q_INVOKABLE void nudgeDirection(const QString &direction);
    Q_INVOKABLE void stopMoving();
    Q_INVOKABLE void zoom(const QString &zoom);
    Q_INVOKABLE void start();

Q_SIGNALS:
    void inputsChanged();
    void busyChanged();
    void zoomLabelChanged();

private:
    void applyZoomResult(const Json &reply);
    void setBusy(bool busy);
    void setZoomLabel(const QString &label);
    void reportFailure(std::exception_ptr error);

    Services m_services;
    QString m_resourceId;
    bool m_enabled = false;
    bool m_busy = false;
    bool m_shown = true;
    std::optional<QString> m_zoomLabel;
    std::chrono::milliseconds m_stopDelay{250};
};

} // namespace kestrune
