#pragma once

#include "core/models/resource_metric_model.h"
#include "core/models/resource_model.h"
#include "modules/resources/monitoring_thresholds.h"
#include "modules/resources/resources_backend.h"
#include "shared/pages/page_load.h"

#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace kestrune {

/// The scan-a-resource page: choose a monitorable resource (unless the page was opened for
/// one), let the daemon rescan it, tick metrics, type warning and critical thresholds and save
/// them as new monitoring rules. `closeRequested(true)` follows a save, after the
/// synchronisation.
class ScanResourcePageController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    /// The route's resource id; empty for none.
    Q_PROPERTY(QString resourceId READ resourceId WRITE setResourceId NOTIFY changed)
    /// "selectResource" or "configureMetrics".
    Q_PROPERTY(QString step READ stepName NOTIFY changed)
    Q_PROPERTY(bool preselected READ preselected NOTIFY changed)
    Q_PROPERTY(bool notFound READ notFound NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool scanning READ scanning NOTIFY changed)
    Q_PROPERTY(bool saving READ saving NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString error READ errorText NOTIFY changed)
    Q_PROPERTY(bool hasError READ hasError NOTIFY changed)
    /// {id, name, subtitle, icon, iconOutlined, selected} per monitorable resource.
    Q_PROPERTY(QVariantList resources READ resourceRows NOTIFY changed)
    Q_PROPERTY(bool hasChosen READ hasChosen NOTIFY changed)
    Q_PROPERTY(QString chosenName READ chosenName NOTIFY changed)
    Q_PROPERTY(QString chosenType READ chosenType NOTIFY changed)
    Q_PROPERTY(QString chosenIcon READ chosenIcon NOTIFY changed)
    Q_PROPERTY(bool chosenIconOutlined READ chosenIconOutlined NOTIFY changed)
    /// {key, label, unit, current, ticked} per scanned metric, in the scan's order.
    Q_PROPERTY(QVariantList metrics READ metricRows NOTIFY changed)
    Q_PROPERTY(bool anyTicked READ anyTicked NOTIFY changed)
    /// Thresholds typed so far; read by the cards when they are made.
    Q_PROPERTY(QVariantMap warningTexts READ warningTexts NOTIFY thresholdsReset)
    Q_PROPERTY(QVariantMap criticalTexts READ criticalTexts NOTIFY thresholdsReset)

public:
    enum class Step { selectResource, configureMetrics };

    explicit ScanResourcePageController(QObject *parent = nullptr);
    explicit ScanResourcePageController(ResourcesBackend backend, QObject *parent = nullptr);

    QString resourceId() const { return m_resourceId; }
    void setResourceId(const QString &id);
    Step step() const { return m_step; }
    QString stepName() const;
    bool preselected() const { return !m_resourceId.isEmpty(); }
    bool notFound() const { return preselected() && !m_loading && !m_chosen; }
    bool loading() const { return m_loading; }
    bool scanning() const { return m_scanning; }
    bool saving() const { return m_saving; }
    bool busy() const { return m_loading || m_scanning; }
    QString errorText() const { return m_error.value_or(QString()); }
    bool hasError() const { return m_error.has_value(); }
    QVariantList resourceRows() const;
    bool hasChosen() const { return m_chosen.has_value(); }
    QString chosenName() const { return m_chosen ? m_chosen->name : QString(); }
    QString chosenType() const { return m_chosen ? m_chosen->type : QString(); }
    QString chosenIcon() const;
    bool chosenIconOutlined() const;
    QVariantList metricRows() const;
    bool anyTicked() const { return !m_selected.isEmpty(); }
    const QStringList &selectedKeys() const { return m_selected; }
    QVariantMap warningTexts() const;
    QVariantMap criticalTexts() const;
    const QList<ResourceModel> &resources() const { return m_resources; }

    Q_INVOKABLE void start();
    Q_INVOKABLE void selectResource(const QString &id);
    Q_INVOKABLE void continueToScan();
    Q_INVOKABLE void toggleMetric(const QString &key, bool ticked);
    Q_INVOKABLE void setWarning(const QString &key, const QString &text);
    Q_INVOKABLE void setCritical(const QString &key, const QString &text);
    Q_INVOKABLE void save();
    Q_INVOKABLE void back();
    Q_INVOKABLE void cancel();

    QCoro::Task<> loadResources();
    QCoro::Task<> loadResourceAndScan();
    QCoro::Task<> scanAndLoadMetrics();
    QCoro::Task<> saveRules();

Q_SIGNALS:
    void changed();
    void thresholdsReset();
    /// The page should close, with true after a save.
    void closeRequested(bool saved);

private:
    static QCoro::Task<> scanFlow(QPointer<ScanResourcePageController> self);
    /// Runs one load or scan of the page; once it ends, while `ticket` is the page's newest,
    /// `busy` (a member of the page) goes down and a failure becomes the page's error. True
    /// when it succeeded and is still the newest.
    static QCoro::Task<bool> runStep(PageLoad::Ticket ticket,
                                     QPointer<ScanResourcePageController> self, bool &busy,
                                     std::function<QCoro::Task<>()> work);
    std::optional<QString> activeResourceId() const;
    void setError(std::optional<QString> error);

    ResourcesBackend m_backend;
    QString m_resourceId;
    bool m_started = false;
    Step m_step = Step::selectResource;
    QList<ResourceModel> m_resources;
    std::optional<ResourceModel> m_chosen;
    QList<ResourceMetricModel> m_metrics;
    QStringList m_selected;
    ThresholdInputs m_warning;
    ThresholdInputs m_critical;
    bool m_loading = true;
    bool m_scanning = false;
    bool m_saving = false;
    std::optional<QString> m_error;
    /// Loads and scans are started on request; a newer one, or Back, drops the one running.
    PageLoad m_load{this};
};

} // namespace kestrune
