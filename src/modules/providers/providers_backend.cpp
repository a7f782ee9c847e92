/*
 * Keeps one process-wide ProvidersBackend, which setProvidersBackend replaces whole; its container
 * is a borrowed pointer that must outlive its use.
 */
#include "modules/providers/providers_backend.h"

#include "core/common/errors.h"

namespace kestrune {

namespace {

// Built on first use with no container, so providersContainer throws until a backend that has one
// is set.
ProvidersBackend &storage()
{
    static ProvidersBackend backend;
    return backend;
}

} // namespace

QString ProvidersBackend::defaultTuyaOpenApiBaseUrl()
{
    return QStringLiteral("https://openapi.tuyaus.com");
}

ProvidersBackend ProvidersBackend::fromContainer(Container &container)
{
    ProvidersBackend backend;
    backend.container = &container;
    return backend;
}

void setProvidersBackend(ProvidersBackend backend)
{
    storage() = std::move(backend);
}

const ProvidersBackend &providersBackend()
{
    return storage();
}

Container &providersContainer()
{
    if (!storage().container)
        throw StateError(QStringLiteral("The providers views have no container"));
    return *storage().container;
}

} // namespace kestrune
