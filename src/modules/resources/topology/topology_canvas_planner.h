#pragma once

#include "modules/resources/topology/topology_graph_painter.h"

#include <QObject>

#include <memory>
#include <optional>

namespace kestrune {

class TopologyGraphViewController;
struct TopologyCanvasDrawing;

/// Makes the drawing of a controller's painter on the thread pool, one at a time and always
/// the newest: the plan, the looks of its cards and labels and its tiles. One per controller
/// (its child), shared by the canvas and the lens.
class TopologyCanvasPlanner : public QObject
{
    Q_OBJECT

public:
    /// The controller's planner, made on first use.
    static TopologyCanvasPlanner *of(TopologyGraphViewController *controller);
    ~TopologyCanvasPlanner() override;

    /// The drawing of the newest painter made so far; none before the first or while the
    /// controller has no data. A drawing made from scratch comes first as a sketch (its plan's
    /// cards without texts), then in full.
    const std::shared_ptr<const TopologyCanvasDrawing> &drawing() const { return m_drawing; }
    /// Whether the full drawing of the controller's current painter is still being made.
    bool busy() const { return m_busy || m_wanted; }
    /// Whether nothing of the current painter's drawing, not even its sketch, has arrived.
    bool pending() const { return m_painter && m_drawingSerial != m_serial; }
    /// Takes the drawings made on the pool since the last call, in order.
    void collect();

Q_SIGNALS:
    void drawingChanged();

private:
    explicit TopologyCanvasPlanner(TopologyGraphViewController *controller);
    /// Asks for the drawing of the controller's current painter; `soon` waits for the event
    /// loop before it starts one.
    void request(bool soon = false);
    void start();
    void arrived(quint64 serial, std::shared_ptr<const TopologyCanvasDrawing> drawing, bool full);
    /// The full drawing kept with the view of the last visit, when it draws that view's layout.
    std::shared_ptr<const TopologyCanvasDrawing> keptDrawing() const;

    TopologyGraphViewController *m_controller;
    /// The painter of the newest drawing asked for.
    std::optional<TopologyGraphPainter> m_painter;
    std::shared_ptr<const TopologyCanvasDrawing> m_drawing;
    /// The last full drawing made, shown or not: a later highlight of it restyles it.
    std::shared_ptr<const TopologyCanvasDrawing> m_base;
    quint64 m_serial = 0;
    quint64 m_drawingSerial = 0;
    bool m_busy = false;
    bool m_wanted = false;
    bool m_scheduled = false;
    struct Mailbox;
    std::shared_ptr<Mailbox> m_mailbox;
};

} // namespace kestrune
