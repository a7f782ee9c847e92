/*
 * Holds the fixed table of provider kinds and turns connection states into a label with two flags.
 * The plain mapping takes one status; the connection mapping first picks which source to believe,
 * the Tuya link status, the connected flag or the stored status, and then mostly hands its choice
 * to the plain one. The colour is worked out later from the two flags, so text and colour come
 * from the same result.
 */
#include "modules/providers/provider_catalog.h"

namespace kestrune {

const QColor ProviderStatusPresentation::warningColor = QColor::fromRgba(0xFFFB8C00);
const QColor ProviderStatusPresentation::connectedColor = QColor::fromRgba(0xFF43A047);

const QList<ProviderCatalogEntry> &ProviderCatalog::entries()
{
    // Built on the first call and shared by reference afterwards. Row building walks this list in
    // order, so moving an entry moves its rows in the panel too.
    static const QList<ProviderCatalogEntry> list = {
        {QStringLiteral("tuya.smart"), QStringLiteral("Tuya Smart Home"),
         QStringLiteral("Connect Smart Life or Tuya Smart devices via QR login.")},
        {QStringLiteral("homeassistant.core"), QStringLiteral("Home Assistant"),
         QStringLiteral("Connect to a local Home Assistant instance via REST API.")},
        {QStringLiteral("docker.engine"), QStringLiteral("Docker"),
         QStringLiteral("Discover and control containers via Docker or Podman engine socket.")},
        {QStringLiteral("local.network"), QStringLiteral("Local Network"),
         QStringLiteral("Scan the LAN for hosts, gateways, routers, switches, and services.")},
        {QStringLiteral("uptimekuma.monitor"), QStringLiteral("Uptime Kuma"),
         QStringLiteral("Ingest monitoring status from Uptime Kuma.")},
        {QStringLiteral("proxmox.ve"), QStringLiteral("Proxmox VE"),
         QStringLiteral("Discover nodes, VMs, and containers on a Proxmox cluster.")},
        {QStringLiteral("kubernetes.cluster"), QStringLiteral("Kubernetes"),
         QStringLiteral("Thin cluster health \u2014 nodes and namespaces (read-only).")},
    };
    return list;
}

std::optional<ProviderCatalogEntry> ProviderCatalog::forType(const QString &type)
{
    for (const ProviderCatalogEntry &entry : entries()) {
        if (entry.type == type)
            return entry;
    }
    return std::nullopt;
}

QColor ProviderStatusPresentation::color(const QColor &errorColor) const
{
    // The order matters because the camera re-auth result sets both flags: testing connected first
    // would paint it in the connected colour and hide the warning.
    if (warning)
        return warningColor;
    if (connected)
        return connectedColor;
    return errorColor;
}

ProviderStatusPresentation providerStatusPresentation(ProviderStatus status)
{
    switch (status) {
    case ProviderStatus::error:
        return {QStringLiteral("Error"), true, false};
    case ProviderStatus::degraded:
        return {QStringLiteral("Degraded"), true, false};
    case ProviderStatus::connecting:
        return {QStringLiteral("Connecting\u2026"), true, false};
    case ProviderStatus::configured:
        return {QStringLiteral("Configured \u2014 not connected"), true, false};
    case ProviderStatus::disconnected:
        return {QStringLiteral("Disconnected"), false, false};
    case ProviderStatus::unconfigured:
        return {QStringLiteral("Not configured"), false, false};
    // Both leave the switch and share the return below. There is no default label, so a compiler
    // can warn about a status added later, which until handled would read as "Connected".
    case ProviderStatus::connected:
    case ProviderStatus::syncing:
        break;
    }
    return {QStringLiteral("Connected"), false, true};
}

ProviderStatusPresentation
providerConnectionPresentation(bool connected, const QString &type, ProviderStatus status,
                               const std::optional<TuyaAuthStatus> &tuyaStatus)
{
    // For this kind the link status replaces both the flag and the stored status. Without one, a
    // Tuya provider falls through to the general rule.
    if (type == QLatin1String("tuya.smart") && tuyaStatus) {
        if (tuyaStatus->connected && tuyaStatus->streamAuthOk == false)
            return {QStringLiteral("Connected (camera streams need re-auth)"), true, true};
        // The link reports its state as a name, so it is turned into the enum before the shared
        // mapping applies.
        if (!tuyaStatus->connected)
            return providerStatusPresentation(fromName<ProviderStatus>(tuyaStatus->providerState));
        return providerStatusPresentation(ProviderStatus::connected);
    }
    // The flag outranks the stored status: connected true with a stored error still gives
    // "Connected", while false with the same status gives "Error".
    if (!connected)
        return providerStatusPresentation(status);
    return providerStatusPresentation(ProviderStatus::connected);
}

} // namespace kestrune
