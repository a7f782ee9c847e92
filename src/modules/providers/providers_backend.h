#pragma once

#include <QString>

namespace kestrune {

class Container;

/// What the providers panel and the setup views use of the rest of the console: the state
/// container (the provider operations take it, as every view of the family does) and the
/// program's settings. The application root sets it once; tests set their own.
struct ProvidersBackend
{
    Container *container = nullptr;
    /// Prefills the Tuya Open API base URL field and is sent when the field is left empty.
    QString tuyaDefaultOpenApiBaseUrl = defaultTuyaOpenApiBaseUrl();

    static QString defaultTuyaOpenApiBaseUrl();
    static ProvidersBackend fromContainer(Container &container);
};

void setProvidersBackend(ProvidersBackend backend);
const ProvidersBackend &providersBackend();
/// The backend's container; a StateError when none is set.
Container &providersContainer();

} // namespace kestrune
