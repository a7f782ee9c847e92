/*
 * Keeps the grid of areas in step with the store and adds a roll-up to each card. start()
 * subscribes to the backend's list of areas; each list goes to onAreas, which updates the rows at
 * once and then has loadRollups fetch the counts. Saving and deleting only write to the backend,
 * and their effect returns through the watched list. In the model, m_areas and m_rollups are
 * parallel lists, so each insertion, removal or reset has to change both.
 */
#include "modules/resources/areas_panel_controller.h"

#include "core/common/async.h"
#include "core/common/errors.h"

#include <QPointer>
#include <QSet>
#include <QUrl>

namespace kestrune {

// Merges in three steps: drop rows that are gone, check the order of the rest, insert what is new.
// Going from A B C to A D C removes B, finds A and C still in order and inserts D at row 1, so A
// and C keep their roll-ups.
void AreaListModel::setAreas(const QList<AreaModel> &areas)
{
    // The store sends the whole list after every write: rows that stay keep their cards (an
    // open menu or dialog survives) and their roll-ups until the new ones arrive.
    QSet<QString> incoming;
    for (const AreaModel &area : areas)
        incoming.insert(area.id);
    // Runs backwards so that a removal does not shift the rows still to be visited.
    for (int row = int(m_areas.size()) - 1; row >= 0; --row) {
        if (incoming.contains(m_areas[row].id))
            continue;
        beginRemoveRows({}, row, row);
        m_areas.removeAt(row);
        m_rollups.removeAt(row);
        endRemoveRows();
    }
    // What is left must keep its order among the new rows; a rename that moves a row resets.
    qsizetype kept = 0;
    // Counts how many remaining rows turn up in the same order in the new list. With rows A C and
    // the new list C A, only A is matched, so kept is 1 instead of 2 and the model is reset.
    for (const AreaModel &area : areas) {
        if (kept < m_areas.size() && m_areas[kept].id == area.id)
            ++kept;
    }
    if (kept != m_areas.size()) {
        beginResetModel();
        m_areas = areas;
        // After a reset the cards have zero roll-ups, shown as "Empty", until loadRollups
        // delivers.
        m_rollups = QList<AreaRollup>(areas.size());
        endResetModel();
        return;
    }
    // The remaining rows are now known to be in order, so a differing id at this position means a
    // new area, which is inserted here. Rows before this one are already final, hence the index is
    // at most the current size.
    for (int row = 0; row < int(areas.size()); ++row) {
        if (row < m_areas.size() && m_areas[row].id == areas[row].id) {
            m_areas[row] = areas[row];
            continue;
        }
        beginInsertRows({}, row, row);
        m_areas.insert(row, areas[row]);
        m_rollups.insert(row, AreaRollup{});
        endInsertRows();
    }
    // Names no roles, so views reread everything; kept rows may have a new name or description.
    if (!m_areas.isEmpty())
        emit dataChanged(index(0), index(int(m_areas.size()) - 1));
}

void AreaListModel::setRollups(const QList<AreaRollup> &rollups)
{
    // Roll-ups carry no area id and are matched by position alone, so a list of another length
    // cannot be assigned and is dropped.
    if (rollups.size() != m_areas.size())
        return;
    m_rollups = rollups;
    if (!m_areas.isEmpty())
        emit dataChanged(index(0), index(int(m_areas.size()) - 1));
}

void AreaListModel::setMutedColor(const QColor &color)
{
    if (color == m_mutedColor)
        return;
    m_mutedColor = color;
    emit mutedColorChanged();
    // The muted colour affects no other role, so the texts need not be read again.
    if (!m_areas.isEmpty())
        emit dataChanged(index(0), index(int(m_areas.size()) - 1), {StatusColorRole});
}

int AreaListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_areas.size());
}

QVariant AreaListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const AreaModel &area = m_areas[index.row()];
    const AreaRollup rollup = m_rollups.value(index.row());
    switch (role) {
    case AreaIdRole:
        return area.id;
    case NameRole:
        return area.name;
    case DescriptionRole:
        return area.description.value_or(QString());
    case SubtitleRole:
        return areaSubtitle(area, rollup);
    case StatusLabelRole:
        return areaStatus(rollup, m_mutedColor).label;
    case StatusColorRole:
        return areaStatus(rollup, m_mutedColor).color;
    default:
        return {};
    }
}

QHash<int, QByteArray> AreaListModel::roleNames() const
{
    return {{AreaIdRole, "areaId"},           {NameRole, "name"},
            {DescriptionRole, "description"}, {SubtitleRole, "subtitle"},
            {StatusLabelRole, "statusLabel"}, {StatusColorRole, "statusColor"}};
}

AreasPanelController::AreasPanelController(QObject *parent)
    : AreasPanelController(resourcesBackend(), parent)
{}

AreasPanelController::AreasPanelController(ResourcesBackend backend, QObject *parent)
    : QObject(parent)
    , m_backend(std::move(backend))
    , m_model(this)
    , m_load(this)
{}

AreasPanelController::~AreasPanelController() = default;

void AreasPanelController::start()
{
    if (!m_backend.watchAreas)
        return;
    QPointer<AreasPanelController> self(this);
    // Subscribed to once: the callback calls start() again, which must not add a second listener.
    if (!m_listening && m_backend.listen) {
        // Another user means another store: follow its areas instead.
        m_listening = m_backend.listen([self] {
            // Restarts only if a watch had been created and the backend has finished connecting. A
            // backend that has no `connecting` function never causes a restart here.
            if (self && self->m_watch && self->m_backend.connecting &&
                !self->m_backend.connecting())
                self->start();
        });
    }
    // Back to loading, because the error handler below reports only in that state; a retry that
    // fails again would otherwise go unnoticed.
    if (m_load.status() == PageLoad::Status::error)
        setStatus(PageLoad::Status::loading);
    try {
        // Creating the watch can throw straight away, which is shown just like an error delivered
        // before the first list.
        m_watch = m_backend.watchAreas();
    } catch (...) {
        setStatus(PageLoad::Status::error, kestrune::errorText(std::current_exception()));
        return;
    }
    m_watch->listen(
        [self](const QList<AreaModel> &areas) {
            if (self)
                self->onAreas(areas);
        },
        [self](std::exception_ptr error) {
            // Only a failure before the first list is shown; later ones keep the grid.
            if (self && self->m_load.status() == PageLoad::Status::loading)
                self->setStatus(PageLoad::Status::error, kestrune::errorText(error));
        });
}

void AreasPanelController::onAreas(const QList<AreaModel> &areas)
{
    // The rows are in place before the status changes, so a view that switches to the grid finds
    // them. The ids are collected in row order, as setRollups requires.
    m_model.setAreas(areas);
    setStatus(areas.isEmpty() ? PageLoad::Status::empty : PageLoad::Status::data);
    QStringList ids;
    for (const AreaModel &area : areas)
        ids << area.id;
    detach(loadRollups(ids));
}

QCoro::Task<> AreasPanelController::loadRollups(QStringList ids)
{
    // The grid is shown already; the roll-ups of its newest list follow.
    const PageLoad::Ticket ticket = m_load.begin();
    const ResourcesBackend backend = m_backend;
    const QPointer<QObject> owner(this);
    const QList<AreaRollup> rollups = co_await loadAreaRollups(backend, ids, owner);
    // Comes before any use of a member: the wait may have outlasted this list or the controller.
    if (!ticket)
        co_return;
    m_model.setRollups(rollups);
    // Ends the run with the status it already has; onAreas has chosen between data and empty, and
    // the counts do not alter that.
    m_load.finish(ticket, m_load.status());
}

void AreasPanelController::setStatus(PageLoad::Status status, const QString &error)
{
    if (m_load.setStatus(status, error))
        emit statusChanged();
}

std::optional<AreaModel> AreasPanelController::areaById(const QString &id) const
{
    for (const AreaModel &area : m_model.areas()) {
        if (area.id == id)
            return area;
    }
    return std::nullopt;
}

// True means the input was accepted, not that it was written: the write is still running and its
// failure is swallowed.
bool AreasPanelController::saveArea(const QString &areaId, const QString &name,
                                    const QString &description)
{
    // An id that the model does not hold gives no existing area either, and the input is then
    // stored under a new id.
    const std::optional<AreaModel> existing = areaId.isEmpty() ? std::nullopt : areaById(areaId);
    const std::optional<AreaModel> area = areaFromEditor(existing, name, description);
    if (!area)
        return false;
    // A failed write is not reported; the grid stays as it was.
    if (m_backend.upsertArea)
        detach(m_backend.upsertArea(*area), [](std::exception_ptr) {});
    return true;
}

// The card stays until the store sends a list without the area, so a failed removal leaves the
// grid unchanged.
void AreasPanelController::deleteArea(const QString &areaId)
{
    if (m_backend.removeArea)
        detach(m_backend.removeArea(areaId), [](std::exception_ptr) {});
}

QString AreasPanelController::deleteMessage(const QString &areaId) const
{
    // The area may have left the model by now; the message is then empty.
    const std::optional<AreaModel> area = areaById(areaId);
    return area ? deleteAreaMessage(*area) : QString();
}

// Encoding keeps special characters in an id from ending the parameter: "a&b" becomes "a%26b". The
// encoded form is plain ASCII, so reading it as Latin-1 loses nothing.
QString AreasPanelController::resourcesLocation(const QString &areaId)
{
    return QStringLiteral("/resources?tab=resources&area=") +
           QString::fromLatin1(QUrl::toPercentEncoding(areaId));
}

} // namespace kestrune
