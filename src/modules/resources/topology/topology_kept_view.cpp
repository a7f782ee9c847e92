/*
 * Holds one topology view between page visits and moves costly frees from the UI thread to the
 * thread pool.
 */
#include "modules/resources/topology/topology_kept_view.h"

#include "modules/resources/topology/topology_page_backend.h"

#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>

namespace kestrune {

void freeOffUiThread(std::function<void()> free)
{
    const QCoreApplication *app = QCoreApplication::instance();
    QThreadPool *pool = app ? QThreadPool::globalInstance() : nullptr;
    // A non-null pool implies a non-null app, so `app->thread()` is never reached without an
    // application.
    if (pool && QThread::currentThread() == app->thread())
        pool->start(std::move(free));
    else
        free();
}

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
    // The backend's keeper may be null; then nothing happens.
    if (const std::shared_ptr<TopologyViewKeeper> &keeper = topologyPageBackend().keptView)
        keeper->forget();
}

} // namespace kestrune
