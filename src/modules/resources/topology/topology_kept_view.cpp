#include "modules/resources/topology/topology_kept_view.h"

#include "modules/resources/topology/topology_page_backend.h"

#include <QThreadPool>

namespace kestrune {

namespace {

void releaseKeptView(std::shared_ptr<TopologyKeptView> view)
{
    if (view)
        QThreadPool::globalInstance()->start([view = std::move(view)]() mutable { view.reset(); });
}

} // namespace

void TopologyViewKeeper::keep(std::shared_ptr<TopologyKeptView> view)
{
    releaseKeptView(std::exchange(m_view, std::move(view)));
}

void TopologyViewKeeper::forget()
{
    releaseKeptView(std::exchange(m_view, nullptr));
}

void forgetTopologyKeptView()
{
    if (const std::shared_ptr<TopologyViewKeeper> &keeper = topologyPageBackend().keptView)
        keeper->forget();
}

} // namespace kestrune
