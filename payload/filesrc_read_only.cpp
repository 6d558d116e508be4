// TFileSource's store side in a program that only reads forms: there is none.
//
// Compiled into such a program itself, never into a library: defining
// StoreSide here keeps the linker from taking filesrc_store.cpp, and with it
// the compressor, from the payload library.
#include "payload/filesrc.h"

#include "platform/filer.h"

namespace sfx {

FilerProc<TStream> TFileSource::StoreSide() { return {}; }

}  // namespace sfx
