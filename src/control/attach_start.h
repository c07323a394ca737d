// Starting as a face: a pelta whose COM names a radio that another pelta owns attaches to it
// instead of opening the port.
#pragma once

#include <optional>
#include <string>

#include "attach/face_wire.h"
#include "control/config_location.h"

namespace pelta {

/// An owner found for the port that the parameter file names, with the hello to give it.
struct OwnerFound {
  int fd = -1;  ///< connected to the owner's socket
  attach::Hello hello;
};

/// Looks for the owner of the port of the parameter file that `chosen` (or the usual places)
/// gives; nothing when the file cannot be read or used, or nobody owns the port: the program
/// then starts as usual and says what is wrong. `kind` is "screen", "save" or "load".
std::optional<OwnerFound> findOwner(const std::string& chosen, const ConfigDirs& dirs,
                                    const std::string& kind);

}  // namespace pelta
