#include "modules/resources/topology/topology_canvas_planner.h"

#include "modules/resources/topology/topology_canvas_drawing.h"
#include "modules/resources/topology/topology_graph_view_controller.h"

#include <QMutex>
#include <QThreadPool>

namespace kestrune {

using topology_canvas::makeDrawing;
using topology_canvas::makeSketchDrawing;
using topology_canvas::releaseDrawing;
using topology_canvas::restyledSketch;

/// Where a finished drawing goes: the planner, while it lives.
struct TopologyCanvasPlanner::Mailbox
{
    struct Letter
    {
        quint64 serial = 0;
        std::shared_ptr<const TopologyCanvasDrawing> drawing;
        bool full = false;
    };

    QMutex mutex;
    TopologyCanvasPlanner *planner = nullptr;
    /// Drawings made and not yet collected, in the order they were made.
    std::vector<Letter> letters;
};

TopologyCanvasPlanner *TopologyCanvasPlanner::of(TopologyGraphViewController *controller)
{
    if (auto *planner =
            controller->findChild<TopologyCanvasPlanner *>(QString(), Qt::FindDirectChildrenOnly))
        return planner;
    return new TopologyCanvasPlanner(controller);
}

TopologyCanvasPlanner::TopologyCanvasPlanner(TopologyGraphViewController *controller)
    : QObject(controller)
    , m_controller(controller)
    , m_mailbox(std::make_shared<Mailbox>())
{
    m_mailbox->planner = this;
    connect(controller, &TopologyGraphViewController::paintChanged, this, [this] { request(); });
    // Made as a page is made: its bindings (the colours among them) are not all set yet.
    request(true);
}

TopologyCanvasPlanner::~TopologyCanvasPlanner()
{
    {
        const QMutexLocker lock(&m_mailbox->mutex);
        m_mailbox->planner = nullptr;
    }
    releaseDrawing(std::move(m_drawing));
    releaseDrawing(std::move(m_base));
}

void TopologyCanvasPlanner::request(bool soon)
{
    if (!m_controller->ready()) {
        ++m_serial;
        m_painter.reset();
        m_wanted = false;
        releaseDrawing(std::move(m_base));
        if (m_drawing) {
            releaseDrawing(std::move(m_drawing));
            Q_EMIT drawingChanged();
        }
        return;
    }
    TopologyGraphPainter painter = m_controller->painter();
    if (m_painter && !painter.shouldRepaint(*m_painter))
        return;
    m_painter = std::move(painter);
    ++m_serial;
    // One at a time: a change while one is made asks for the newest when it is done.
    m_wanted = true;
    if (m_busy)
        return;
    if (!soon) {
        start();
        return;
    }
    // Waits for the event loop, so the changes of the pass that made the planner (a page's
    // bindings as it is made: colours after the data) make one drawing.
    if (m_scheduled)
        return;
    m_scheduled = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_scheduled = false;
            if (m_wanted && !m_busy && m_painter)
                start();
        },
        Qt::QueuedConnection);
}

std::shared_ptr<const TopologyCanvasDrawing> TopologyCanvasPlanner::keptDrawing() const
{
    const std::shared_ptr<TopologyKeptView> kept = m_controller->keptView();
    if (!kept || !kept->drawing)
        return nullptr;
    return kept->drawing->layout.get() == &kept->data->layout ? kept->drawing : nullptr;
}

void TopologyCanvasPlanner::start()
{
    m_busy = true;
    m_wanted = false;
    // A new highlight of the last full drawing restyles only what it changes; the drawing kept
    // from the last visit of the same data shows as it is, or restyled.
    std::shared_ptr<const TopologyCanvasDrawing> previous;
    if (!m_base || !m_base->painter || !m_base->painter->sameDrawing(*m_painter)) {
        releaseDrawing(std::move(m_base));
        std::shared_ptr<const TopologyCanvasDrawing> kept = keptDrawing();
        if (kept && kept->painter && kept->painter->sameDrawing(*m_painter)) {
            if (!m_painter->shouldRepaint(*kept->painter)) {
                arrived(m_serial, std::move(kept), true);
                return;
            }
            m_base = std::move(kept);
        }
    }
    if (m_base && m_base->painter && m_base->painter->sameDrawing(*m_painter))
        previous = m_base;
    QThreadPool::globalInstance()->start([mailbox = m_mailbox, painter = *m_painter,
                                          serial = m_serial,
                                          previous = std::move(previous)]() mutable {
        const auto deliver = [&](std::shared_ptr<const TopologyCanvasDrawing> drawing, bool full) {
            const QMutexLocker lock(&mailbox->mutex);
            TopologyCanvasPlanner *planner = mailbox->planner;
            if (!planner)
                return false;
            mailbox->letters.push_back({serial, std::move(drawing), full});
            // Queued on the planner: dropped with it if it goes before the event is handled.
            QMetaObject::invokeMethod(planner, &TopologyCanvasPlanner::collect,
                                      Qt::QueuedConnection);
            return true;
        };
        if (previous) {
            auto plan = std::make_shared<TopologyPaintPlan>(painter.plan(previous->plan.get()));
            // Restyled from the one before when the plan was (the same cards and edges).
            const bool restyled = plan->madeCards == 0 &&
                                  previous->sketch->cards.size() == size_t(plan->nodes.size()) &&
                                  previous->sketch->edges.size() == size_t(plan->edges.size());
            auto sketch = std::make_shared<const TopologySketch>(
                restyled ? restyledSketch(*previous->sketch, *plan) : painter.sketch());
            std::shared_ptr<const TopologyCanvasDrawing> drawing =
                makeDrawing(painter, std::move(plan), previous, std::move(sketch));
            // Let go here: the last reference to a drawing is long to free.
            previous.reset();
            deliver(std::move(drawing), true);
            return;
        }
        // From scratch: first the sketch, which is all a far-out view draws, then the cards'
        // texts.
        auto sketch = std::make_shared<const TopologySketch>(painter.sketch());
        if (!deliver(makeSketchDrawing(painter, sketch), false))
            return;
        deliver(makeDrawing(painter, std::make_shared<TopologyPaintPlan>(painter.plan()), nullptr,
                            std::move(sketch)),
                true);
    });
}

void TopologyCanvasPlanner::collect()
{
    std::vector<Mailbox::Letter> letters;
    {
        const QMutexLocker lock(&m_mailbox->mutex);
        letters.swap(m_mailbox->letters);
    }
    for (Mailbox::Letter &letter : letters)
        arrived(letter.serial, std::move(letter.drawing), letter.full);
}

void TopologyCanvasPlanner::arrived(quint64 serial,
                                    std::shared_ptr<const TopologyCanvasDrawing> drawing, bool full)
{
    const bool current = serial == m_serial && m_painter;
    if (full) {
        // Kept, shown or not, for the next highlight to restyle, and with the view kept for
        // the next visit when it draws that.
        if (m_painter && drawing && drawing->painter && drawing->painter->sameDrawing(*m_painter)) {
            if (m_base != drawing)
                releaseDrawing(std::exchange(m_base, drawing));
            const std::shared_ptr<TopologyKeptView> kept = m_controller->keptView();
            if (kept && drawing->layout.get() == &kept->data->layout && kept->drawing != drawing)
                releaseDrawing(std::exchange(kept->drawing, drawing));
        }
        m_busy = false;
        if (m_wanted && m_painter)
            start();
    }
    if (current && (full || m_drawingSerial != serial)) {
        m_drawingSerial = serial;
        releaseDrawing(std::exchange(m_drawing, std::move(drawing)));
        Q_EMIT drawingChanged();
    } else {
        releaseDrawing(std::move(drawing));
    }
}

} // namespace kestrune
