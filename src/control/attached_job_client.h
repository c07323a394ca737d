// The attached memory job's own side: `pelta --save-memories FILE` (or --load-memories) while
// another pelta owns the radio. The job runs in the owner; this side reads and writes FILE (and
// a load's backup beside it) itself, and prints the progress and outcome the owner tells, as the
// job without an owner prints them.
#pragma once

#include <string>

#include "control/attach_start.h"
#include "memory/memory_job.h"

namespace pelta {

/// Runs the job through the owner found; the exit status (0 done, 1 any failure).
int runAttachedJob(const OwnerFound& owner, MemoryJob::Kind kind, const std::string& file);

}  // namespace pelta
