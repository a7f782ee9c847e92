#pragma once

#include "core/common/errors.h"
#include "core/container/container.h"

#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>

namespace kestrune {

/// One container entry as QML sees it: its value, whether it still loads, and the text of its
/// error. A binding on these properties follows the entry the way a watch does.
class EntryHandle : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QVariant value READ value NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)

public:
    /// Follows `provider` of `container`; `toVariant` turns the entry's value (the value inside
    /// an asynchronous entry) into what QML reads.
    template<typename P, typename ToVariant>
    static EntryHandle *create(Container &container, const P &provider, ToVariant toVariant,
                               QObject *parent = nullptr)
    {
        auto *handle = new EntryHandle(parent);
        handle->m_refresh = [handle, &container, &provider, toVariant] {
            try {
                const auto current = container.read(provider);
                if constexpr (requires { current.isLoading(); }) {
                    if (current.hasError())
                        handle->apply(QVariant(), false, current.errorText());
                    else if (current.isLoading())
                        handle->apply(handle->m_value, true, {});
                    else
                        handle->apply(toVariant(*current.valueOrNone()), false, {});
                } else {
                    handle->apply(toVariant(current), false, {});
                }
            } catch (...) {
                handle->apply(QVariant(), false, errorText(std::current_exception()));
            }
        };
        handle->m_subscription =
            container.listenChanges(provider, [handle] { handle->m_refresh(); });
        handle->m_refresh();
        return handle;
    }

    QVariant value() const { return m_value; }
    bool loading() const { return m_loading; }
    QString error() const { return m_error; }

    /// Reads the entry again (after an error, say).
    Q_INVOKABLE void refresh()
    {
        if (m_refresh)
            m_refresh();
    }

Q_SIGNALS:
    void changed();

private:
    explicit EntryHandle(QObject *parent)
        : QObject(parent)
    {}

    void apply(QVariant value, bool loading, QString error)
    {
        if (value == m_value && loading == m_loading && error == m_error)
            return;
        m_value = std::move(value);
        m_loading = loading;
        m_error = std::move(error);
        emit changed();
    }

    std::function<void()> m_refresh;
    Subscription m_subscription;
    QVariant m_value;
    bool m_loading = false;
    QString m_error;
};

} // namespace kestrune
