/*
 * Keeps a graph of lazily built entries and spreads changes through it. Reading builds an entry
 * and records its dependencies as edges; a change disposes and marks the dependents dirty, and
 * entries with listeners are queued. A flush then rebuilds the queued entries and calls their
 * listeners. Marking only queues work, so whoever starts a change must flush afterwards.
 */
#include "core/container/container.h"

#include <QScopeGuard>

#include <algorithm>

namespace kestrune {

ProviderException::ProviderException(std::exception_ptr inner)
    : KestruneException(QStringLiteral("Tried to use a provider that is in error state.\n\n"
                                       "A provider threw the following exception:\n") +
                        errorText(inner))
    , m_inner(std::move(inner))
{}

NodeBase::NodeBase(Container &container, const ProviderBase &provider)
    : m_container(container)
    , m_provider(provider)
    , m_order(container.nextOrder())
{}

NodeBase::~NodeBase() = default;

void NodeBase::ensureBuilt()
{
    if (!m_dirty)
        return;
    if (m_building)
        throw StateError(QStringLiteral("Circular dependency on entry ") +
                         QLatin1String(m_provider.name()));
    // The coming build records its dependencies anew, so edges from the previous build must go
    // first or dropped dependencies would still dirty this entry.
    detachFromDependencies();
    // A fresh flag for this build: dispose() sets the old one to false, and holders of it keep
    // seeing that their build is over.
    m_alive = std::make_shared<bool>(true);
    m_error = nullptr;
    m_building = true;
    Ref ref(*this);
    try {
        build(ref);
    } catch (...) {
        // The error is stored as the outcome, and the entry still becomes clean below, so a failed
        // build is not repeated until something marks it dirty.
        m_error = std::current_exception();
    }
    m_building = false;
    m_dirty = false;
    // Recorded once, when the first build ends. Entries first built during this one finish earlier
    // and so stand before it in the creation list.
    if (!m_everBuilt) {
        m_everBuilt = true;
        m_container.recordBuilt(this);
    }
    if (std::exchange(m_flushAfterBuild, false))
        m_container.flush();
}

void NodeBase::detachFromDependencies()
{
    for (NodeBase *dependency : std::exchange(m_dependencies, {})) {
        auto &edges = dependency->m_dependents;
        edges.erase(std::remove_if(edges.begin(), edges.end(),
                                   [this](const Edge &e) { return e.dependent == this; }),
                    edges.end());
    }
}

void NodeBase::addDependent(NodeBase *dependent, std::function<bool()> changed)
{
    // One dependent may hold several edges, for instance with different selections, but lists this
    // entry once, because detaching removes its edges together.
    m_dependents.push_back({dependent, std::move(changed)});
    if (std::find(dependent->m_dependencies.begin(), dependent->m_dependencies.end(), this) ==
        dependent->m_dependencies.end())
        dependent->m_dependencies.push_back(this);
}

void NodeBase::dispose()
{
    *m_alive = false;
    auto disposers = std::exchange(m_disposers, {});
    // Runs in reverse order of registration. An exception is reported and not passed on, so the
    // remaining disposers still run.
    for (auto it = disposers.rbegin(); it != disposers.rend(); ++it) {
        try {
            (*it)();
        } catch (...) {
            detail::reportDetachedError(std::current_exception());
        }
    }
    clear();
}

void NodeBase::markDirty()
{
    if (m_dirty)
        return;
    dispose();
    // Set before the dependents are visited, so an entry reached by two paths is disposed and
    // spread from only once.
    m_dirty = true;
    m_error = nullptr;
    for (auto &edge : std::exchange(m_dependents, {})) {
        if (edge.changed) {
            // A selection compares the derived value, so the new value is needed now.
            ensureBuilt();
            // The derived value is unchanged, so the dependent stays built and its edge is put
            // back. If it selects a name and the rebuilt value has the same name, nothing happens
            // to it.
            if (!edge.changed()) {
                m_dependents.push_back(edge);
                continue;
            }
        }
        edge.dependent->markDirty();
    }
    if (hasListeners())
        m_container.schedule(this);
}

// For an entry whose value was replaced in place: unlike markDirty() it neither disposes nor
// rebuilds the entry, so selections can be compared at once.
void NodeBase::valueChanged()
{
    for (auto &edge : std::exchange(m_dependents, {})) {
        if (edge.changed && !edge.changed()) {
            m_dependents.push_back(edge);
            continue;
        }
        edge.dependent->markDirty();
    }
    if (hasListeners())
        m_container.schedule(this);
    m_container.flush();
}

int NodeBase::addListener(std::function<void()> listener)
{
    const int id = ++m_nextListener;
    m_listeners.emplace(id, std::move(listener));
    return id;
}

void NodeBase::removeListener(int id)
{
    m_listeners.erase(id);
}

void NodeBase::fireListeners()
{
    // Iterates over a copy because a listener may add or remove listeners. The lookup skips those
    // removed meanwhile, and new ones wait for the next round.
    const auto listeners = m_listeners;
    for (const auto &[id, listener] : listeners) {
        if (m_listeners.count(id))
            listener();
    }
}

void NodeBase::rethrowError(bool forEntry) const
{
    if (!m_error)
        return;
    if (!forEntry)
        std::rethrow_exception(m_error);
    try {
        std::rethrow_exception(m_error);
    } catch (const ProviderException &) {
        // Already wrapped by a dependency, so it passes unchanged; a failure deep in a chain gets
        // one wrapper and not one per level.
        throw;
    } catch (...) {
        throw ProviderException(m_error);
    }
}

Container::Container() = default;

Container::~Container()
{
    // Set first, so disposers can neither create entries nor trigger rebuilds or listeners.
    // Disposal runs against the creation list, and the nodes are destroyed only after it, so a
    // disposer can still reach other existing entries.
    m_ending = true;
    for (auto it = m_creation.rbegin(); it != m_creation.rend(); ++it)
        (*it)->dispose();
    *m_alive = false;
    m_nodes.clear();
}

// Finds or creates the node but does not build it. Entries and overrides are keyed by the
// provider's address, so a provider object must stay in place while the container uses it.
NodeBase &Container::nodeBase(const ProviderBase &provider)
{
    auto it = m_nodes.find(&provider);
    if (it != m_nodes.end())
        return *it->second;
    if (m_ending)
        throw StateError(QStringLiteral("The container has ended"));
    auto ov = m_overrides.find(&provider);
    auto node = provider.makeNode(*this, ov == m_overrides.end() ? nullptr : &ov->second);
    NodeBase &ref = *node;
    m_nodes.emplace(&provider, std::move(node));
    return ref;
}

bool Container::exists(const ProviderBase &provider) const
{
    return m_nodes.count(&provider);
}

void Container::invalidate(const ProviderBase &provider)
{
    auto it = m_nodes.find(&provider);
    if (it == m_nodes.end())
        return;
    it->second->markDirty();
    flush();
}

void Container::recordBuilt(NodeBase *node)
{
    m_creation.push_back(node);
}

void Container::schedule(NodeBase *node)
{
    if (!m_ending)
        m_pending.push_back(node);
}

void Container::flush()
{
    // A nested call returns at once; what it wanted flushed is already pending and the outer loop
    // picks it up.
    if (m_flushing || m_ending)
        return;
    m_flushing = true;
    // An entry whose value arrives while it is still building is told once its build ends;
    // building it here would be a false circular dependency.
    std::vector<NodeBase *> building;
    // A guard, so the flag is also reset when a listener throws; otherwise later flushes would do
    // nothing.
    const auto done = qScopeGuard([&] {
        m_flushing = false;
        m_pending.insert(m_pending.end(), building.begin(), building.end());
    });
    while (!m_pending.empty()) {
        // Taken as a batch: entries scheduled while it runs form the next round. Sorting brings
        // duplicates together for unique, so orders 5, 2, 5 run as 2, 5.
        auto pending = std::exchange(m_pending, {});
        std::sort(pending.begin(), pending.end(),
                  [](NodeBase *a, NodeBase *b) { return a->order() < b->order(); });
        pending.erase(std::unique(pending.begin(), pending.end()), pending.end());
        for (NodeBase *node : pending) {
            if (!node->hasListeners())
                continue;
            if (node->isBuilding()) {
                node->flushAfterBuild();
                building.push_back(node);
                continue;
            }
            node->ensureBuilt();
            node->fireListeners();
        }
    }
}

void Ref::invalidateSelf()
{
    m_node.markDirty();
    // markDirty() only queues the entry, so this flush is what rebuilds it and tells its
    // listeners.
    container().flush();
}

} // namespace kestrune
