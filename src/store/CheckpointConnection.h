#pragma once
// The connection that copies the write-ahead log into the file, and its thread.

#include "core/SerialExecutor.h"
#include "store/Database.h"
#include "store/MailStore.h"

#include <atomic>
#include <memory>

struct sqlite3;

namespace ostrel {

// SQLite copies the log into the file (a checkpoint) on the connection that commits, once the log
// holds this many pages, and flushes the file to the disk then: a burst of writes would wait for it
// every few megabytes. The store's writing connection leaves it to a connection of its own instead.
struct MailStore::Checkpoints {
    static constexpr int logPages = 1000; // SQLite's own threshold
    // Declared before the executor, so the executor (waiting for its jobs) goes first.
    std::unique_ptr<Database> connection;
    std::atomic<bool> pending { false };
    SerialExecutor executor { QStringLiteral("MailStore checkpoint") };

    // Called by SQLite on the writing connection's thread after each commit.
    static int committed(void *context, sqlite3 *, const char *, int pages);
};

} // namespace ostrel
