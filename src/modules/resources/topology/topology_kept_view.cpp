#include "modules/resources/topology/topology_kept_view.h"

#include "modules/resources/topology/topology_page_backend.h"

namespace kestrune {

void TopologyViewKeeper::keep(std::shared_ptr<TopologyKeptView> view)
{
    m_view = std::move(view);
}

void TopologyViewKeeper::forget()
{
    m_view.reset();
}

void forgetTopologyKeptView()
{
    if (const std::shared_ptr<TopologyViewKeeper> &keeper = topologyPageBackend().keptView)
        keeper->forget();
}

} // namespace kestrune
