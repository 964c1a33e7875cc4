// Loading catalogue texts into a ring of ten buffers.
#ifndef STORESHIFT_STRING_RING_H
#define STORESHIFT_STRING_RING_H

#include <wchar.h>

#include "messages.h"

// Loads the catalogue text with the given id into the next slot of the ring
// and returns it. The text stays as it is until ten further loads; callers use
// it at once. An id that is not in the catalogue yields the empty text.
wchar_t* GetString(int id);

#endif
