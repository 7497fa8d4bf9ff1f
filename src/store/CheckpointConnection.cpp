#include "store/CheckpointConnection.h"

#include <sqlite3.h>

namespace ostrel {

int MailStore::Checkpoints::committed(void *context, sqlite3 *, const char *, int pages)
{
    auto *self = static_cast<Checkpoints *>(context);
    if (pages >= logPages && !self->pending.exchange(true)) {
        self->executor.post([self] {
            // Passive: it copies what no reader still needs and never waits for the writer.
            sqlite3_wal_checkpoint_v2(self->connection->handle(), nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
            self->pending = false;
        });
    }
    return SQLITE_OK;
}

} // namespace ostrel
