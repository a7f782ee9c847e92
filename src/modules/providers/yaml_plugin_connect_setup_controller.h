#pragma once

#include "core/common/json.h"
#include "modules/providers/provider_setup_controller.h"

#include <QCoro/QCoroTask>
#include <QMap>
#include <QPointer>
#include <QVariantList>

#include <optional>

namespace kestrune {

/// One setting of a form-based provider plugin.
struct YamlPluginField
{
    QString key;
    QString label;
    std::optional<QString> hint;
    bool obscure = false;
};

/// A form-based plugin's settings form: its plugin id, the title its confirmation names and
/// its fields in order.
struct YamlPluginForm
{
    QString pluginId;
    QString title;
    QList<YamlPluginField> fields;

    /// Home Assistant, Uptime Kuma, Proxmox VE and Kubernetes.
    static const QList<YamlPluginForm> &all();
    static std::optional<YamlPluginForm> forPlugin(const QString &pluginId);
    /// The plugin settings dialog's form for a discovered plugin whose first provider type is
    /// `providerType`: saved under the plugin's own id and confirmed with its name. None for a
    /// type without a form.
    static std::optional<YamlPluginForm>
    forDiscoveredPlugin(const QString &pluginId, const QString &name, const QString &providerType);
};

/// Edits one plugin's settings in the daemon's configuration file: load, then save (the file,
/// a daemon restart so it reads them, and a synchronisation). The busy flag is the save.
class YamlPluginConnectSetupController : public ProviderSetupController
{
    Q_OBJECT
    QML_ELEMENT
    /// Set once by the form's wrapper; loading starts then.
    Q_PROPERTY(QString pluginId READ pluginId WRITE setPluginId NOTIFY formChanged)
    Q_PROPERTY(QString title READ title NOTIFY formChanged)
    /// {key, label, hint, obscure} objects, in order.
    Q_PROPERTY(QVariantList fields READ fieldList NOTIFY formChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    /// Bumped when the values were replaced by a load.
    Q_PROPERTY(int valuesRevision READ valuesRevision NOTIFY valuesChanged)

public:
    explicit YamlPluginConnectSetupController(QObject *parent = nullptr);
    /// Over the given container; `pluginId` set starts loading (tests).
    YamlPluginConnectSetupController(Container &container, QObject *parent = nullptr);

    QString pluginId() const { return m_form.pluginId; }
    void setPluginId(const QString &pluginId);
    QString title() const { return m_form.title; }
    QVariantList fieldList() const;
    bool loading() const { return m_loading; }
    int valuesRevision() const { return m_revision; }

    /// Shows the dialog's form of a discovered plugin (see YamlPluginForm::forDiscoveredPlugin)
    /// in place of `pluginId`, and loads it.
    Q_INVOKABLE void openDiscoveredPlugin(const QString &pluginId, const QString &name,
                                          const QString &providerType);
    Q_INVOKABLE QString value(const QString &key) const { return m_values.value(key); }
    Q_INVOKABLE void setValue(const QString &key, const QString &text);
    Q_INVOKABLE void saveClicked();

    QCoro::Task<> load();
    QCoro::Task<> save();

    /// What a save stores: the trimmed non-empty values, as text, under their keys.
    static Json settingsToSave(const YamlPluginForm &form, const QMap<QString, QString> &values);
    /// A stored value as the field shows it: text as it is, anything else in its text form.
    static QString fieldText(const Json &value);

Q_SIGNALS:
    void formChanged();
    void loadingChanged();
    void valuesChanged();

private:
    void setLoading(bool loading);
    void setForm(YamlPluginForm form);

    YamlPluginForm m_form;
    QMap<QString, QString> m_values;
    PageLoad m_loads{this};
    bool m_loading = true;
    int m_revision = 0;
};

} // namespace kestrune
