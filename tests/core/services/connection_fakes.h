/*
 * Lets tests drive the connection state with scripted synchronisations and read back the order of
 * what happened. The harness overrides the container's providers, so the connection notifier gets
 * its connectors and hooks from here. Connectors and hooks append to one shared log, which makes
 * their relative order visible as a single list. A test sets a connector's fields before a
 * synchronisation starts, then checks the log, the counters and the recorded actions. A gate or a
 * delay keeps a synchronisation suspended while the test does something else.
 */
#pragma once

#include "core/auth/runtime_config_store.h"
#include "core/common/async.h"
#include "core/common/errors.h"
#include "core/common/json.h"
#include "core/connectors/runtime_connector.h"
#include "core/database/app_database_provider.h"
#include "core/repositories/repository_providers.h"
#include "core/session/runtime_connection_notifier.h"
#include "in_memory_secure_storage.h"
#include "temp_data_dir.h"

#include <QStringList>

#include <exception>
#include <memory>

namespace kestrune::test {

/// Holds synchronisations until opened.
class Gate
{
public:
    void open() { m_done->complete(); }
    QCoro::Task<> wait() const
    {
        // The local copy keeps the completion alive in the coroutine frame, even if the gate is
        // destroyed while this is suspended.
        auto done = m_done;
        auto waiter = done->wait();
        co_await waiter;
    }

private:
    std::shared_ptr<detail::SharedCompletion> m_done = std::make_shared<detail::SharedCompletion>();
};

/// A connector that records its calls in a shared log ("<name>:sync", "<name>:action ...").
class FakeConnector : public RuntimeConnector
{
public:
    struct Action
    {
        QString action;
        Json params;
        QString resourceId;
    };

    FakeConnector(QString name, std::shared_ptr<QStringList> log)
        : m_name(std::move(name))
        , m_log(std::move(log))
    {}

    QCoro::Task<RuntimeConnectorSyncResult> sync() override
    {
        // Taken before the first suspension, so overlapping calls keep their own number in the
        // order they started.
        const int number = ++syncs;
        m_log->append(m_name + QStringLiteral(":sync"));
        // Copied because a test may replace or clear the gate while this call is still waiting on
        // it.
        auto hold = gate;
        if (hold)
            co_await hold->wait();
        const auto pause = syncDelay;
        if (pause.count() > 0)
            co_await delay(pause);
        // Logged before the failures below, so a failing synchronisation still leaves both of its
        // entries.
        m_log->append(m_name + QStringLiteral(":synced"));
        // A set failure applies to each synchronisation until it is cleared, and it wins over
        // failingSync.
        if (failure)
            std::rethrow_exception(failure);
        if (number == failingSync)
            throw PlainException(QStringLiteral("The daemon went away"));
        RuntimeConnectorSyncResult copy = result;
        // With waitingSyncs at 2, calls 1 and 2 report true and call 3 reports false. This
        // overwrites whatever result holds for the field.
        copy.eventsWaiting = number <= waitingSyncs;
        co_return copy;
    }

    QCoro::Task<Json> executeAction(QString action, Json params, QString resourceId) override
    {
        m_log->append(m_name + QStringLiteral(":action ") + action);
        // The log gets the action name alone; the parameters and the resource id are kept here.
        actions.append(Action{action, params, resourceId});
        co_return Json::object({{"done", true}});
    }

    int syncs = 0;
    /// The first this many synchronisations leave events waiting.
    int waitingSyncs = 0;
    /// The synchronisation of this number (from 1) fails.
    int failingSync = 0;
    std::shared_ptr<Gate> gate;
    std::chrono::milliseconds syncDelay{0};
    // Null means that no failure is raised.
    std::exception_ptr failure;
    RuntimeConnectorSyncResult result{QStringLiteral("9.9.9"),
                                      QStringLiteral("Synced 1 providers, 2 resources")};
    QList<Action> actions;

private:
    QString m_name;
    std::shared_ptr<QStringList> m_log;
};

/// A container signed in as "u1" over a real database in a temporary data directory, with
/// in-memory secure storage and fake connectors and hooks behind the connection state.
class ConnectionHarness
{
public:
    ConnectionHarness()
    {
        // The lambda captures this pointer by value and so does not depend on the harness itself.
        auto secure = storage;
        container.overrideWith(runtimeConfigStoreProvider, [secure](Ref &ref) {
            return std::make_shared<RuntimeConfigStore>(ref.watch(settingsRepositoryProvider),
                                                        secure, secure,
                                                        std::make_shared<UserRegistry>());
        });
        container.overrideWithValue(kioskModeStoreProvider,
                                    std::make_shared<KioskModeStore>(secure));
        // These locals shadow the members, so the [=] captures below copy the shared pointers
        // instead of capturing this.
        auto connected = this->connected;
        auto standalone = this->standalone;
        auto log = this->log;
        auto relinked = this->relinkedToken;
        container.overrideWith(runtimeConnectionProvider, [=](Ref &ref) {
            RuntimeConnectionHooks hooks;
            // Modes other than standalone all get the connected fake.
            hooks.connectorFor = [=](ConnectionMode mode) -> std::shared_ptr<RuntimeConnector> {
                if (mode == ConnectionMode::standalone)
                    return standalone;
                return connected;
            };
            hooks.ensureEmbeddedRuntime = [log]() -> QCoro::Task<> {
                log->append(QStringLiteral("ensure"));
                co_return;
            };
            hooks.stopEmbeddedRuntime = [log]() -> QCoro::Task<> {
                log->append(QStringLiteral("stop"));
                co_return;
            };
            // The token is read through the shared pointer at call time, so a test can set it
            // after construction. While it is empty the config keeps its own token.
            hooks.ensureKioskSynced = [log,
                                       relinked](KioskConfig kiosk) -> QCoro::Task<KioskConfig> {
                log->append(QStringLiteral("kiosk ") + kiosk.userId);
                if (!relinked->isEmpty())
                    kiosk.authToken = *relinked;
                co_return kiosk;
            };
            return std::make_shared<RuntimeConnectionNotifier>(ref.container(), hooks);
        });
        // Set last, once the overrides are in place, so that whatever reacts to the user already
        // finds the fakes.
        container.notifier(activeUserIdProvider)->set(QStringLiteral("u1"));
    }

    std::shared_ptr<RuntimeConnectionNotifier> notifier()
    {
        return container.notifier(runtimeConnectionProvider);
    }
    std::shared_ptr<RuntimeConfigStore> store()
    {
        return container.read(runtimeConfigStoreProvider);
    }

    // Declared before the container, so the directory exists first and is removed only after the
    // container has ended.
    TempDataDir home;
    std::shared_ptr<InMemorySecureStorage> storage = std::make_shared<InMemorySecureStorage>();
    // Must stay above the two connectors, whose initialisers copy this pointer.
    std::shared_ptr<QStringList> log = std::make_shared<QStringList>();
    std::shared_ptr<QString> relinkedToken = std::make_shared<QString>();
    std::shared_ptr<FakeConnector> connected =
        std::make_shared<FakeConnector>(QStringLiteral("connected"), log);
    std::shared_ptr<FakeConnector> standalone =
        std::make_shared<FakeConnector>(QStringLiteral("standalone"), log);
    // Last, so that it ends first.
    Container container;
};

} // namespace kestrune::test
