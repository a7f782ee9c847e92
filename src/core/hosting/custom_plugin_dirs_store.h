#pragma once

#include "core/container/container.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <memory>

namespace kestrune {

/// Folders the user adds to the plugin search ("plugin-dirs.json"). Keeps nothing in
/// memory. The list is always clean: trimmed, normalised, without blanks or duplicates, sorted.
class CustomPluginDirsStore
{
public:
    static QCoro::Task<QString> storagePath();

    /// The folders; empty when the file is missing or damaged (a damaged one is moved aside,
    /// appfiles::readStoredText).
    QCoro::Task<QStringList> load() const;
    /// Cleans the list and writes it.
    QCoro::Task<> save(QStringList dirs) const;
    /// Adds an existing folder; ArgumentError for a blank path; a folder that does not exist
    /// fails with the bare text "Directory does not exist: <path>". Nothing is written when it is
    /// listed already.
    QCoro::Task<QStringList> add(QString path) const;
    /// Removes the folder when listed and saves the list.
    QCoro::Task<QStringList> remove(QString path) const;

    static QStringList clean(const QStringList &dirs);
};

inline const Provider<std::shared_ptr<const CustomPluginDirsStore>> customPluginDirsStoreProvider{
    "customPluginDirsStoreProvider", [](Ref &) {
        static const auto store = std::make_shared<const CustomPluginDirsStore>();
        return store;
    }};

inline const FutureProvider<QStringList> customPluginDirsProvider{
    "customPluginDirsProvider", [](Ref &ref) -> QCoro::Task<QStringList> {
        auto store = ref.watch(customPluginDirsStoreProvider);
        return [](std::shared_ptr<const CustomPluginDirsStore> s) -> QCoro::Task<QStringList> {
            co_return co_await s->load();
        }(std::move(store));
    }};

} // namespace kestrune
