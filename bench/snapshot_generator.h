#pragma once

// A today snapshot of a chosen size for the benchmarks: `projects` projects of 25 tasks each, with
// entries and work lists in proportion. 20 projects make about 100 KB, 200 about 1 MB, 2,000 about 10 MB.
// The server asks for the next fetch after `synchronizationIntervalSeconds`.

#include <QByteArray>

namespace quenvarel::bench {

// The `{"data": …}` answer of the today endpoint, generated once per size and kept.
const QByteArray& todaySnapshotJson(int projects, int synchronizationIntervalSeconds = 15);

} // namespace quenvarel::bench
