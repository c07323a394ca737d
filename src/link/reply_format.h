// The shape check of the radio's replies, as the link uses it. The layouts and the check live
// with the CAT formats (cat/replies.h); this header names them for the link.
#pragma once

#include "cat/replies.h"

namespace pelta {

using cat::knownReply;
using cat::replyStart;
using cat::wellFormed;

}  // namespace pelta
