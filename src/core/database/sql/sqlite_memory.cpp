#include "core/database/sql/sqlite_memory.h"

#include <sqlite3.h>

#include <mutex>

namespace kestrune::sql::detail {

namespace {

// SQLite's own allocator, which does the work: the methods below only keep some of its blocks.
sqlite3_mem_methods g_system{};

// With TEMP in memory (a connection may set it so), SQLite keeps a statement's journal in memory
// as well, in chunks of this size, each taken from the heap and given back when the statement ends.
// An upsert into a table with a unique key besides its primary key journals three or four pages
// that way: a dozen or more chunks per row, which cost more than inserting the row itself. A
// thread keeps a few for its next statement instead.
constexpr int kChunk = 1024;
// As much of a statement's journal as SQLite keeps in one block when TEMP is on disk.
constexpr int kKept = 64;

// Trivially destructible, so still readable while the thread's other objects are destroyed
// (SQLite may free a block after the cache is gone).
thread_local bool t_cacheGone = false;

struct ChunkCache
{
    void *chunks[kKept];
    int count = 0;

    ~ChunkCache()
    {
        t_cacheGone = true;
        while (count > 0)
            g_system.xFree(chunks[--count]);
    }
};
thread_local ChunkCache t_cache;

void *cachedMalloc(int size)
{
    if (size == kChunk && !t_cacheGone && t_cache.count > 0)
        return t_cache.chunks[--t_cache.count];
    return g_system.xMalloc(size);
}

void cachedFree(void *block)
{
    // A kept block is one of SQLite's own: its size, a later realloc or free work on it as on
    // any other, whichever thread it goes back to.
    if (!t_cacheGone && t_cache.count < kKept && g_system.xSize(block) == kChunk) {
        t_cache.chunks[t_cache.count++] = block;
        return;
    }
    g_system.xFree(block);
}

} // namespace

void configureSqliteMemory()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // The statistics cost every allocation a global lock and their bookkeeping, and the
        // console reads none of them (SQLite's own recommendation where that is so).
        if (sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) != SQLITE_OK)
            return;
        sqlite3_mem_methods system{};
        if (sqlite3_config(SQLITE_CONFIG_GETMALLOC, &system) != SQLITE_OK || !system.xMalloc)
            return;
        g_system = system;
        sqlite3_mem_methods cached = system;
        cached.xMalloc = &cachedMalloc;
        cached.xFree = &cachedFree;
        sqlite3_config(SQLITE_CONFIG_MALLOC, &cached);
    });
}

} // namespace kestrune::sql::detail
