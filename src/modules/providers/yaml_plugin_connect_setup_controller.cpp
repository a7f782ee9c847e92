/*
 * Offers settings forms for four provider plugins and carries their values between the form and
 * the plugin configuration store. Choosing a plugin, by id or as a discovered one, goes through
 * setForm, which swaps the form, blanks the values and starts a load; a save writes the values,
 * restarts the embedded runtime and synchronises the connection. Both directions share m_form and
 * m_values, and m_values holds a key for exactly the fields of the current form. The two
 * coroutines may still be suspended when the controller is destroyed, so they test a ticket or a
 * guarded pointer before using it again.
 */
#include "modules/providers/yaml_plugin_connect_setup_controller.h"

#include "core/auth/runtime_config_store.h"
#include "core/common/async.h"
#include "core/common/errors.h"
#include "core/container/container.h"
#include "core/hosting/plugin_config_store.h"
#include "core/launcher/embedded_runtime_launcher.h"
#include "core/plugins/plugin_list.h"
#include "core/session/runtime_connection_notifier.h"
#include "modules/providers/providers_backend.h"
#include "shared/widgets/kestrune_messenger.h"

#include <QVariantMap>

namespace kestrune {

namespace {

// A null hint becomes "no hint" rather than an empty text. The texts are decoded as UTF-8 because
// one hint contains an arrow that Latin-1 cannot hold.
YamlPluginField field(const char *key, const char *label, const char *hint, bool obscure = false)
{
    return {QString::fromUtf8(key), QString::fromUtf8(label),
            hint ? std::optional<QString>(QString::fromUtf8(hint)) : std::nullopt, obscure};
}

const char *const insecureTlsLabel = "Allow insecure TLS (true/false)";
const char *const insecureTlsHint = "true for self-signed certs";

} // namespace

const QList<YamlPluginForm> &YamlPluginForm::all()
{
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid. The first argument of each field is also the key its value is stored under:
    // renaming one leaves values saved earlier unread.
    static const QList<YamlPluginForm> forms = {
        {QStringLiteral("com.kestrune.homeassistant"),
         QStringLiteral("Home Assistant"),
         {field("base_url", "Home Assistant URL", "http://127.0.0.1:8123"),
          field("access_token", "Long-lived access token",
                "From Home Assistant profile \u2192 Security", true)}},
        {QStringLiteral("com.kestrune.uptime-kuma"),
         QStringLiteral("Uptime Kuma"),
         {field("base_url", "Uptime Kuma URL", "http://127.0.0.1:3001"),
          field("status_page_slug", "Status page slug", "default")}},
        {QStringLiteral("com.kestrune.proxmox"),
         QStringLiteral("Proxmox VE"),
         {field("base_url", "Proxmox URL", "https://192.168.1.10:8006"),
          field("token_id", "API token ID", "user@pam!kestrune"),
          field("token_secret", "API token secret", nullptr, true),
          field("allow_insecure_tls", insecureTlsLabel, insecureTlsHint)}},
        {QStringLiteral("com.kestrune.kubernetes"),
         QStringLiteral("Kubernetes"),
         {field("base_url", "API server URL", "https://192.168.1.20:6443"),
          field("bearer_token", "Bearer token", nullptr, true),
          field("allow_insecure_tls", insecureTlsLabel, insecureTlsHint)}},
    };
    return forms;
}

std::optional<YamlPluginForm> YamlPluginForm::forPlugin(const QString &pluginId)
{
    for (const YamlPluginForm &form : all()) {
        if (form.pluginId == pluginId)
            return form;
    }
    return std::nullopt;
}

// Finds the built-in form through the provider type and copies its fields under the discovered
// plugin's id and name. For "uptimekuma.monitor" the base has base_url and status_page_slug, so
// the result has base_url alone.
std::optional<YamlPluginForm> YamlPluginForm::forDiscoveredPlugin(const QString &pluginId,
                                                                  const QString &name,
                                                                  const QString &providerType)
{
    // The dialog's lists: the provider forms' fields, without the Uptime Kuma status page
    // and with shorter wording for the TLS switch.
    static const QMap<QString, QString> builtInPlugin = {
        {QStringLiteral("homeassistant.core"), QStringLiteral("com.kestrune.homeassistant")},
        {QStringLiteral("uptimekuma.monitor"), QStringLiteral("com.kestrune.uptime-kuma")},
        {QStringLiteral("proxmox.ve"), QStringLiteral("com.kestrune.proxmox")},
        {QStringLiteral("kubernetes.cluster"), QStringLiteral("com.kestrune.kubernetes")},
    };
    // A type missing from the map yields a default string, which equals no form's id, so both
    // lookups fail in this one test.
    const std::optional<YamlPluginForm> base = forPlugin(builtInPlugin.value(providerType));
    if (!base)
        return std::nullopt;
    YamlPluginForm form{pluginId, name, {}};
    // Taken by value, since the TLS field is reworded below while the base form is const.
    for (YamlPluginField f : base->fields) {
        if (f.key == QLatin1String("status_page_slug"))
            continue;
        if (f.key == QLatin1String("allow_insecure_tls")) {
            f.label = QStringLiteral("Allow insecure TLS");
            f.hint = QStringLiteral("true or false");
        }
        form.fields.append(f);
    }
    return form;
}

YamlPluginConnectSetupController::YamlPluginConnectSetupController(QObject *parent)
    : YamlPluginConnectSetupController(providersContainer(), parent)
{}

YamlPluginConnectSetupController::YamlPluginConnectSetupController(Container &container,
                                                                   QObject *parent)
    : ProviderSetupController(container, parent)
{}

void YamlPluginConnectSetupController::setPluginId(const QString &pluginId)
{
    // Setting the id already shown must not reach setForm, which would wipe typed text and load
    // again. This also holds for an id shown through openDiscoveredPlugin.
    if (pluginId == m_form.pluginId)
        return;
    const std::optional<YamlPluginForm> form = YamlPluginForm::forPlugin(pluginId);
    // An id without a form still becomes the current one, with the id as its title and no fields.
    setForm(form ? *form : YamlPluginForm{pluginId, pluginId, {}});
}

// Unlike setPluginId there is no comparison with the current id: opening the same plugin again
// drops unsaved text and reloads.
void YamlPluginConnectSetupController::openDiscoveredPlugin(const QString &pluginId,
                                                            const QString &name,
                                                            const QString &providerType)
{
    const std::optional<YamlPluginForm> form =
        YamlPluginForm::forDiscoveredPlugin(pluginId, name, providerType);
    setForm(form ? *form : YamlPluginForm{pluginId, name, {}});
}

// The values are reset before formChanged, so whoever reacts to the signal finds blank entries for
// the new keys and none of the old form's. The load comes last because it reads the id from
// m_form.
void YamlPluginConnectSetupController::setForm(YamlPluginForm form)
{
    m_form = std::move(form);
    m_values.clear();
    for (const YamlPluginField &f : m_form.fields)
        m_values.insert(f.key, QString());
    Q_EMIT formChanged();
    detach(load());
}

QVariantList YamlPluginConnectSetupController::fieldList() const
{
    QVariantList list;
    for (const YamlPluginField &f : m_form.fields)
        list.append(QVariantMap{{QStringLiteral("key"), f.key},
                                {QStringLiteral("label"), f.label},
                                {QStringLiteral("hint"), f.hint.value_or(QString())},
                                {QStringLiteral("obscure"), f.obscure}});
    return list;
}

// Only keys that setForm inserted are accepted, so late input from a previous form's field cannot
// add a setting. No signal is sent; valuesRevision rises on loads alone.
void YamlPluginConnectSetupController::setValue(const QString &key, const QString &text)
{
    if (m_values.contains(key))
        m_values.insert(key, text);
}

void YamlPluginConnectSetupController::setLoading(bool loading)
{
    if (loading == m_loading)
        return;
    m_loading = loading;
    Q_EMIT loadingChanged();
}

QString YamlPluginConnectSetupController::fieldText(const Json &value)
{
    // Null shows as an empty field instead of the word for null.
    if (value.is_null())
        return {};
    return json::textForm(value);
}

// Blank input leaves its key out altogether. Everything else is stored as a string: " true " for
// allow_insecure_tls becomes the text "true", not a boolean.
Json YamlPluginConnectSetupController::settingsToSave(const YamlPluginForm &form,
                                                      const QMap<QString, QString> &values)
{
    Json settings = Json::object();
    for (const YamlPluginField &f : form.fields) {
        const QString text = values.value(f.key).trimmed();
        if (!text.isEmpty())
            settings[f.key.toStdString()] = text.toStdString();
    }
    return settings;
}

// Both the normal and the failing path test the ticket first. An outdated load must not even clear
// the loading flag, which by then belongs to the newer load. self is used without a test of its
// own, so the ticket also has to turn false once the controller is gone.
QCoro::Task<> YamlPluginConnectSetupController::load()
{
    QPointer<YamlPluginConnectSetupController> self(this);
    // A load of an earlier form that ends last changes nothing.
    const PageLoad::Ticket ticket = m_loads.beginQuietly();
    setLoading(true);
    clearError();
    try {
        auto store = m_container.read(pluginConfigStoreProvider);
        const QString id = m_form.pluginId;
        const Json stored = co_await store->loadPlugin(id);
        if (!ticket)
            co_return;
        // Replaces the text of all fields, including what was typed while the load ran; a key that
        // is not stored becomes empty.
        for (const YamlPluginField &f : self->m_form.fields) {
            const std::string key = f.key.toStdString();
            self->m_values.insert(f.key, stored.contains(key) ? fieldText(stored[key]) : QString());
        }
        // Raised before the signal, because valuesChanged tells readers of valuesRevision to fetch
        // the new number.
        ++self->m_revision;
        Q_EMIT self->valuesChanged();
        self->setLoading(false);
    } catch (...) {
        if (!ticket)
            co_return;
        self->setLoading(false);
        self->setErrorFromCurrentException();
    }
}

QCoro::Task<> YamlPluginConnectSetupController::save()
{
    // The container, id and title are taken before the first suspension. The save then finishes
    // for the plugin it began with, even if another form is opened or the controller is destroyed;
    // the container itself must outlive it.
    QPointer<YamlPluginConnectSetupController> self(this);
    Container *container = &m_container;
    const QString id = m_form.pluginId;
    const QString title = m_form.title;
    setBusy(true);
    clearError();
    try {
        const Json settings = settingsToSave(m_form, m_values);
        auto store = container->read(pluginConfigStoreProvider);
        // The settings must be written before the restart, as the runtime reads them when it
        // starts. If the restart throws, the settings are already stored, the later steps are
        // skipped and the error is shown.
        co_await store->savePlugin(id, settings);
        auto launcher = container->read(embeddedRuntimeLauncherProvider);
        co_await launcher->restart();
        // Discovery is invalidated only after the restart, so that it is not refreshed from the
        // runtime that still had the old settings.
        container->invalidate(pluginDiscoveryProvider);
        const RuntimeConfig config = co_await container->future(runtimeConfigProvider);
        // Without a configured runtime there is nothing to synchronise with, and the save still
        // counts as successful.
        if (config.isConfigured()) {
            auto connection = container->notifier(runtimeConnectionProvider);
            co_await connection->sync(config);
        }
        if (self)
            KestruneMessenger::instance()->showSnackBar(title + QStringLiteral(" settings saved"));
    } catch (...) {
        if (self)
            self->setErrorFromCurrentException();
    }
    // Reached after success and failure alike; a busy flag left set would make saveClicked ignore
    // further clicks.
    if (self)
        self->setBusy(false);
}

// A QCoro task runs at once up to its first suspension, so save() has set the busy flag before
// this method returns and a second click is ignored.
void YamlPluginConnectSetupController::saveClicked()
{
    if (busy())
        return;
    detach(save());
}

} // namespace kestrune
