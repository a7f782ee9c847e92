/*
 * Gives the two connector interfaces their out-of-line virtual destructors, both defaulted.
 */
#include "core/connectors/local_provider_adapter.h"
#include "core/connectors/runtime_connector.h"

namespace kestrune {

LocalProviderAdapter::~LocalProviderAdapter() = default;
RuntimeConnector::~RuntimeConnector() = default;

} // namespace kestrune
