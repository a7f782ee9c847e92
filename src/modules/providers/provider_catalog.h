#pragma once

#include "core/models/enums.h"
#include "core/services/tuya_auth_service.h"

#include <QColor>
#include <QList>
#include <QString>

#include <optional>

namespace kestrune {

/// One provider kind the console can set up.
struct ProviderCatalogEntry
{
    QString type;
    QString name;
    QString description;

    bool operator==(const ProviderCatalogEntry &) const = default;
};

/// The provider kinds in the order the providers panel lists them.
class ProviderCatalog
{
public:
    static const QList<ProviderCatalogEntry> &entries();
    /// Exact, case-sensitive match on the type.
    static std::optional<ProviderCatalogEntry> forType(const QString &type);
};

/// How a provider's connection status reads.
struct ProviderStatusPresentation
{
    QString label;
    bool warning = false;
    bool connected = false;

    bool operator==(const ProviderStatusPresentation &) const = default;

    static const QColor warningColor;
    static const QColor connectedColor;
    /// Warning wins over connected; neither gives the theme's error colour.
    QColor color(const QColor &errorColor) const;
};

ProviderStatusPresentation providerStatusPresentation(ProviderStatus status);

/// A Tuya link status, when given, decides for "tuya.smart" alone; other kinds read the stored
/// status unless `connected` is set.
ProviderStatusPresentation
providerConnectionPresentation(bool connected, const QString &type, ProviderStatus status,
                               const std::optional<TuyaAuthStatus> &tuyaStatus);

} // namespace kestrune
