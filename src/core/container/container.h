#pragma once

#include "core/common/async.h"
#include "core/common/errors.h"
#include "core/container/async_value.h"
#include "core/container/state_notifier.h"

#include <QCoro/QCoroTask>

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace kestrune {

class Container;
class Ref;
class NodeBase;

/// The failure of an entry that watched or read an entry in error.
class ProviderException : public KestruneException
{
public:
    explicit ProviderException(std::exception_ptr inner);
    std::exception_ptr inner() const { return m_inner; }
    QString textForm() const override { return QStringLiteral("ProviderException: ") + message(); }

private:
    std::exception_ptr m_inner;
};

/// An entry declared once at namespace scope; its value lives in a Container.
class ProviderBase
{
public:
    explicit ProviderBase(const char *name)
        : m_name(name)
    {}
    virtual ~ProviderBase() = default;
    ProviderBase(const ProviderBase &) = delete;
    ProviderBase &operator=(const ProviderBase &) = delete;

    const char *name() const { return m_name; }
    virtual std::unique_ptr<NodeBase> makeNode(Container &container,
                                               const std::any *override) const = 0;

private:
    const char *m_name;
};

/// One entry's life inside a container: value or error, dependencies, disposal actions.
class NodeBase
{
public:
    NodeBase(Container &container, const ProviderBase &provider);
    virtual ~NodeBase();

    Container &container() const { return m_container; }
    const ProviderBase &provider() const { return m_provider; }
    int order() const { return m_order; }
    bool isDirty() const { return m_dirty; }
    bool isBuilding() const { return m_building; }
    /// Asks for a flush once the running build ends.
    void flushAfterBuild() { m_flushAfterBuild = true; }
    bool hasListeners() const { return !m_listeners.empty(); }
    std::exception_ptr error() const { return m_error; }

    /// Builds the value when it is missing or marked for rebuilding.
    void ensureBuilt();
    /// Drops the value (disposal first) and marks dependents the same way.
    void markDirty();
    /// The value changed in place (a new state, a finished future): tell dependents and
    /// listeners.
    void valueChanged();
    /// Runs the disposal actions of the current value.
    void dispose();

    int addListener(std::function<void()> listener);
    void removeListener(int id);
    void fireListeners();

    void addDependent(NodeBase *dependent, std::function<bool()> changed);
    void onDispose(std::function<void()> action) { m_disposers.push_back(std::move(action)); }
    std::shared_ptr<bool> aliveToken() const { return m_alive; }

    /// Throws the stored error as a reader sees it: unchanged for the container's own
    /// reads, wrapped for an entry's builder.
    void rethrowError(bool forEntry) const;

protected:
    virtual void build(Ref &ref) = 0;
    virtual void clear() = 0;

private:
    void detachFromDependencies();

    Container &m_container;
    const ProviderBase &m_provider;
    int m_order;
    bool m_dirty = true;
    bool m_building = false;
    bool m_flushAfterBuild = false;
    bool m_everBuilt = false;
    std::exception_ptr m_error;
    std::vector<std::function<void()>> m_disposers;
    struct Edge
    {
        NodeBase *dependent;
        std::function<bool()> changed;
    };
    std::vector<Edge> m_dependents;
    std::vector<NodeBase *> m_dependencies;
    std::map<int, std::function<void()>> m_listeners;
    int m_nextListener = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(false);

    friend class Ref;
};

/// Ends a listen() when destroyed.
class Subscription
{
public:
    Subscription() = default;
    Subscription(std::weak_ptr<bool> containerAlive, NodeBase *node, int id)
        : m_containerAlive(std::move(containerAlive))
        , m_node(node)
        , m_id(id)
    {}
    Subscription(Subscription &&o) noexcept { *this = std::move(o); }
    Subscription &operator=(Subscription &&o) noexcept
    {
        cancel();
        m_containerAlive = std::move(o.m_containerAlive);
        m_node = std::exchange(o.m_node, nullptr);
        m_id = o.m_id;
        return *this;
    }
    ~Subscription() { cancel(); }
    void cancel()
    {
        if (m_node && !m_containerAlive.expired())
            m_node->removeListener(m_id);
        m_node = nullptr;
    }

private:
    std::weak_ptr<bool> m_containerAlive;
    NodeBase *m_node = nullptr;
    int m_id = 0;
};

// ---------------------------------------------------------------------------------------
// Entry kinds

/// A plain entry: the value its builder returns.
template<typename T> class Provider : public ProviderBase
{
public:
    using Builder = std::function<T(Ref &)>;
    using Value = T;

    Provider(const char *name, Builder builder)
        : ProviderBase(name)
        , m_builder(std::move(builder))
    {}

    class Node : public NodeBase
    {
    public:
        Node(Container &c, const ProviderBase &p, Builder b)
            : NodeBase(c, p)
            , m_builder(std::move(b))
        {}
        const T &value(bool forEntry)
        {
            ensureBuilt();
            rethrowError(forEntry);
            return *m_value;
        }

    protected:
        void build(Ref &ref) override { m_value.emplace(m_builder(ref)); }
        void clear() override { m_value.reset(); }

    private:
        Builder m_builder;
        std::optional<T> m_value;
    };

    std::unique_ptr<NodeBase> makeNode(Container &c, const std::any *override) const override
    {
        return std::make_unique<Node>(c, *this,
                                      override ? std::any_cast<Builder>(*override) : m_builder);
    }
    static T watchValue(Node &node, bool forEntry) { return node.value(forEntry); }

private:
    Builder m_builder;
};

/// A state holder: watchers see its state; operations go through its notifier.
template<typename N> class NotifierProvider : public ProviderBase
{
public:
    using Builder = std::function<std::shared_ptr<N>(Ref &)>;
    using Value = typename N::State;

    NotifierProvider(const char *name, Builder builder)
        : ProviderBase(name)
        , m_builder(std::move(builder))
    {}

    class Node : public NodeBase
    {
    public:
        Node(Container &c, const ProviderBase &p, Builder b)
            : NodeBase(c, p)
            , m_builder(std::move(b))
        {}
        const std::shared_ptr<N> &notifier(bool forEntry)
        {
            ensureBuilt();
            rethrowError(forEntry);
            return m_notifier;
        }

    protected:
        void build(Ref &ref) override;
        void clear() override { m_notifier.reset(); }

    private:
        Builder m_builder;
        std::shared_ptr<N> m_notifier;
    };

    std::unique_ptr<NodeBase> makeNode(Container &c, const std::any *override) const override
    {
        return std::make_unique<Node>(c, *this,
                                      override ? std::any_cast<Builder>(*override) : m_builder);
    }
    static Value watchValue(Node &node, bool forEntry) { return node.notifier(forEntry)->state(); }

private:
    Builder m_builder;
};

/// An asynchronous value: the result of a task, seen as loading, value or error.
template<typename T> class FutureProvider : public ProviderBase
{
public:
    using Builder = std::function<QCoro::Task<T>(Ref &)>;
    using Value = AsyncValue<T>;

    FutureProvider(const char *name, Builder builder)
        : ProviderBase(name)
        , m_builder(std::move(builder))
    {}

    class Node : public NodeBase
    {
    public:
        Node(Container &c, const ProviderBase &p, Builder b)
            : NodeBase(c, p)
            , m_builder(std::move(b))
        {}
        const AsyncValue<T> &state(bool forEntry)
        {
            ensureBuilt();
            rethrowError(forEntry);
            return m_state;
        }
        SharedTask<T> future(bool forEntry)
        {
            ensureBuilt();
            rethrowError(forEntry);
            return m_future;
        }

    protected:
        void build(Ref &ref) override;
        void clear() override
        {
            m_state = AsyncValue<T>::loading();
            m_future = {};
        }

    private:
        Builder m_builder;
        AsyncValue<T> m_state;
        SharedTask<T> m_future;
    };

    std::unique_ptr<NodeBase> makeNode(Container &c, const std::any *override) const override
    {
        return std::make_unique<Node>(c, *this,
                                      override ? std::any_cast<Builder>(*override) : m_builder);
    }
    static Value watchValue(Node &node, bool forEntry) { return node.state(forEntry); }

private:
    Builder m_builder;
};

/// A stream entry: the latest value a source pushed, seen as loading, value or error. The
/// builder subscribes to its source, hands values to `emit`, and unsubscribes in onDispose.
template<typename T> class StreamProvider : public ProviderBase
{
public:
    using Emit = std::function<void(AsyncValue<T>)>;
    using Builder = std::function<void(Ref &, Emit)>;
    using Value = AsyncValue<T>;

    StreamProvider(const char *name, Builder builder)
        : ProviderBase(name)
        , m_builder(std::move(builder))
    {}

    class Node : public NodeBase
    {
    public:
        Node(Container &c, const ProviderBase &p, Builder b)
            : NodeBase(c, p)
            , m_builder(std::move(b))
        {}
        const AsyncValue<T> &state(bool forEntry)
        {
            ensureBuilt();
            rethrowError(forEntry);
            return m_state;
        }

    protected:
        void build(Ref &ref) override;
        void clear() override { m_state = AsyncValue<T>::loading(); }

    private:
        Builder m_builder;
        AsyncValue<T> m_state;
    };

    std::unique_ptr<NodeBase> makeNode(Container &c, const std::any *override) const override
    {
        return std::make_unique<Node>(c, *this,
                                      override ? std::any_cast<Builder>(*override) : m_builder);
    }
    static Value watchValue(Node &node, bool forEntry) { return node.state(forEntry); }

private:
    Builder m_builder;
};

// ---------------------------------------------------------------------------------------

/// Holds the values of the entries. Created by the application root (or a test) and ended
/// with it; ending disposes every entry in reverse order of creation.
class Container
{
public:
    Container();
    ~Container();
    Container(const Container &) = delete;
    Container &operator=(const Container &) = delete;

    /// Replaces an entry's builder; call before the entry is first read.
    template<typename P> void overrideWith(const P &provider, typename P::Builder builder)
    {
        m_overrides[&provider] = std::any(std::move(builder));
    }
    template<typename T> void overrideWithValue(const Provider<T> &provider, T value)
    {
        overrideWith(provider, typename Provider<T>::Builder([value](Ref &) { return value; }));
    }

    template<typename P> typename P::Value read(const P &provider)
    {
        return P::watchValue(node(provider), false);
    }
    template<typename N> std::shared_ptr<N> notifier(const NotifierProvider<N> &provider)
    {
        return node(provider).notifier(false);
    }
    template<typename T> QCoro::Task<T> future(const FutureProvider<T> &provider)
    {
        auto shared = node(provider).future(false);
        co_return co_await shared.result();
    }

    /// Calls back after every change of the entry, to a value or to an error, without
    /// reading it and without making anything depend on it.
    template<typename P>
    [[nodiscard]] Subscription listenChanges(const P &provider, std::function<void()> callback)
    {
        auto &n = node(provider);
        const int id = n.addListener(std::move(callback));
        return Subscription(m_alive, &n, id);
    }

    /// Calls back with every new value of the entry, without making anything depend on it.
    template<typename P, typename Callback>
    [[nodiscard]] Subscription listen(const P &provider, Callback callback,
                                      bool fireImmediately = false)
    {
        auto &n = node(provider);
        auto fire = [&n, callback]() {
            try {
                callback(P::watchValue(n, false));
            } catch (...) {
                detail::reportDetachedError(std::current_exception());
            }
        };
        const int id = n.addListener(fire);
        if (fireImmediately)
            fire();
        return Subscription(m_alive, &n, id);
    }

    /// Discards the entry's value as a watched change would.
    void invalidate(const ProviderBase &provider);
    /// Whether the entry has been created in this container.
    bool exists(const ProviderBase &provider) const;

    template<typename P> typename P::Node &node(const P &provider)
    {
        return static_cast<typename P::Node &>(nodeBase(provider));
    }
    NodeBase &nodeBase(const ProviderBase &provider);

    /// Rebuilds listened entries that were marked and fires their listeners.
    void schedule(NodeBase *node);
    void flush();
    /// Disposal at the end runs in reverse order of first completed builds, so an entry
    /// goes before the entries it was built from.
    void recordBuilt(NodeBase *node);
    int nextOrder() { return ++m_order; }

private:
    std::unordered_map<const ProviderBase *, std::unique_ptr<NodeBase>> m_nodes;
    std::unordered_map<const ProviderBase *, std::any> m_overrides;
    std::vector<NodeBase *> m_creation;
    std::vector<NodeBase *> m_pending;
    bool m_flushing = false;
    bool m_ending = false;
    int m_order = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

/// What a builder sees: its own entry and the container.
class Ref
{
public:
    explicit Ref(NodeBase &node)
        : m_node(node)
    {}

    Container &container() const { return m_node.container(); }

    /// The entry's value; this entry is rebuilt when it changes.
    template<typename P> typename P::Value watch(const P &provider)
    {
        auto &n = container().node(provider);
        n.ensureBuilt();
        n.addDependent(&m_node, {});
        return P::watchValue(n, true);
    }
    /// A value derived from the entry; this entry is rebuilt only when the derived value
    /// changes.
    template<typename P, typename F>
    auto select(const P &provider, F fn) -> decltype(fn(std::declval<typename P::Value>()))
    {
        using D = decltype(fn(std::declval<typename P::Value>()));
        auto &n = container().node(provider);
        auto current = std::make_shared<std::optional<D>>(fn(P::watchValue(n, true)));
        n.addDependent(&m_node, [&n, fn, current]() {
            try {
                return std::optional<D>(fn(P::watchValue(n, false))) != *current;
            } catch (...) {
                return true;
            }
        });
        return **current;
    }
    /// The entry's value now, without a dependency.
    template<typename P> typename P::Value read(const P &provider)
    {
        return P::watchValue(container().node(provider), true);
    }
    template<typename N> std::shared_ptr<N> notifier(const NotifierProvider<N> &provider)
    {
        return container().node(provider).notifier(true);
    }
    /// Awaits an asynchronous entry; with `watch` this entry also depends on it.
    template<typename T> QCoro::Task<T> future(const FutureProvider<T> &provider, bool watch = true)
    {
        auto &n = container().node(provider);
        if (watch)
            n.addDependent(&m_node, {});
        auto shared = n.future(true);
        return [](SharedTask<T> s) -> QCoro::Task<T> { co_return co_await s.result(); }(shared);
    }
    /// Calls back with each new value of the entry, without a dependency; the subscription
    /// ends with this entry's value.
    template<typename P, typename Callback>
    void listen(const P &provider, Callback callback, bool fireImmediately = false)
    {
        auto sub = std::make_shared<Subscription>(
            container().listen(provider, std::move(callback), fireImmediately));
        m_node.onDispose([sub] { sub->cancel(); });
    }

    void onDispose(std::function<void()> action) { m_node.onDispose(std::move(action)); }
    void invalidateSelf();
    void invalidate(const ProviderBase &provider) { container().invalidate(provider); }
    /// Cleared when this value is disposed: work that outlives a rebuild checks it.
    std::shared_ptr<bool> aliveToken() const { return m_node.aliveToken(); }
    bool mounted() const { return *m_node.aliveToken(); }

private:
    NodeBase &m_node;
};

// ---------------------------------------------------------------------------------------

template<typename N> void NotifierProvider<N>::Node::build(Ref &ref)
{
    m_notifier = m_builder(ref);
    if (!m_notifier)
        throw StateError(QStringLiteral("A state holder builder returned nothing"));
    auto notifier = m_notifier;
    const int id = notifier->addStateListener([this] { valueChanged(); });
    onDispose([notifier, id] {
        notifier->removeStateListener(id);
        notifier->dispose();
    });
}

template<typename T> void FutureProvider<T>::Node::build(Ref &ref)
{
    m_state = AsyncValue<T>::loading();
    auto alive = aliveToken();
    QCoro::Task<T> task = m_builder(ref);
    m_future = SharedTask<T>([](QCoro::Task<T> t) -> QCoro::Task<T> {
        co_return co_await std::move(t);
    }(std::move(task)));
    // A result that arrives after a rebuild belongs to the old value and is dropped.
    [](SharedTask<T> future, std::shared_ptr<bool> alive, Node *self) -> QCoro::Task<> {
        AsyncValue<T> result;
        try {
            result = AsyncValue<T>::data(co_await future.result());
        } catch (...) {
            result = AsyncValue<T>::error(std::current_exception());
        }
        if (!*alive)
            co_return;
        self->m_state = std::move(result);
        self->valueChanged();
    }(m_future, alive, this);
}

template<typename T> void StreamProvider<T>::Node::build(Ref &ref)
{
    m_state = AsyncValue<T>::loading();
    auto alive = aliveToken();
    m_builder(ref, [this, alive](AsyncValue<T> value) {
        if (!*alive)
            return;
        m_state = std::move(value);
        valueChanged();
    });
}

} // namespace kestrune
