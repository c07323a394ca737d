// The status the radio's replies give: what cat/replies.h decoded, taken into the RadioStatus.
// Values in, values out: nothing here reads reply text or draws.
#pragma once

#include <string_view>

#include "cat/replies.h"
#include "status/radio_status.h"

namespace pelta {

/// `status` with a report taken in: every field the report carries, and the mode of the VFO it
/// selects (which that VFO's row keeps until it is selected again).
RadioStatus withReport(RadioStatus status, const cat::StatusReport& report);
/// `status` with only what a report that no pass will show adds: the selected VFO's mode.
RadioStatus withVfoMode(RadioStatus status, const cat::StatusReport& report);
/// `status` with a memory reply's frequency and mode as the memory row's.
RadioStatus withMemory(RadioStatus status, const cat::MemoryReply& memory);

/// A well-formed status report's text taken into `status`, as withReport() does.
void decodeReport(std::string_view report, RadioStatus& status);

}  // namespace pelta
