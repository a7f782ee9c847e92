#pragma once

#include "modules/resources/topology/topology_filters.h"
#include "modules/resources/topology/topology_snapshot.h"

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace kestrune {

struct TopologyCanvasDrawing;
struct TopologyViewData;

/// Runs `free` on the thread pool when called on the UI thread while there is a pool; else here.
void freeOffUiThread(std::function<void()> free);

/// Shares `object` so that, let go of last on the UI thread, it is freed on the thread pool:
/// the snapshot and view of a large topology take tens of milliseconds to free, and the page,
/// the canvas or the keeper may each hold them last.
template<typename T>
std::shared_ptr<T> sharedFreedOffUiThread(T *object)
{
    return std::shared_ptr<T>(object, [](T *gone) { freeOffUiThread([gone] { delete gone; }); });
}

/// The tiles of a kept view's fitted view, by their key without the scene's layout serial: the
/// next visit's canvas fits the same view and shows them in its first frame.
struct TopologyKeptTiles
{
    QHash<QByteArray, QImage> images;
};

/// The unfiltered, layered view of a snapshot and focus, kept across page visits: a visit that
/// loads an equal snapshot shows it again instead of building and laying it out anew, with the
/// last full drawing made of it.
struct TopologyKeptView
{
    std::shared_ptr<const TopologySnapshot> snapshot;
    std::optional<QString> focusResourceId;
    TopologyFilterOptions filterOptions;
    std::shared_ptr<const TopologyViewData> data;
    std::shared_ptr<const TopologyCanvasDrawing> drawing;
    /// The tile images of its fitted view as the canvas last drew them, so the next visit's
    /// first frame shows them.
    std::shared_ptr<TopologyKeptTiles> tiles;
};

/// Holds the view kept for the next visit of the topology page (UI thread only). The page's
/// module owns one, in its backend; it holds the signed-in user's graph, so it is forgotten when
/// the user goes. Kept views are made by sharedFreedOffUiThread: what it lets go of is freed on
/// the thread pool.
class TopologyViewKeeper
{
public:
    TopologyViewKeeper() = default;
    TopologyViewKeeper(const TopologyViewKeeper &) = delete;
    TopologyViewKeeper &operator=(const TopologyViewKeeper &) = delete;

    /// The view kept from the last visit, if any.
    const std::shared_ptr<TopologyKeptView> &view() const { return m_view; }
    /// Keeps `view` in place of the one kept so far.
    void keep(std::shared_ptr<TopologyKeptView> view);
    void forget();

private:
    std::shared_ptr<TopologyKeptView> m_view;
};

/// Lets go of the view the topology page's module keeps for the next visit.
void forgetTopologyKeptView();

} // namespace kestrune
