// The one exception class of the PE reader and writer.
#pragma once

#include "platform/exceptions.h"

namespace sfx::pe {

// Raised for every image that is not a PE32 file, is damaged, or cannot be
// rewritten; the message is one line and names what was wrong and where.
// The base is named unqualified (it is sfx::Exception) because the macro's
// "using Base::Base" cannot take a qualified name.
SFX_DECLARE_EXCEPTION(PeError, Exception);

}  // namespace sfx::pe
