/*
 * Copies one machine-wide value into the caller's buffer and works out where its text ends.
 */
#include "product_registry.h"

#include <string.h>

#include "platform.h"
#include "settings.h"

int ReadProductValue(const char* name, char* buffer, size_t capacity, size_t* length) {
    OsKey key = OsOpenMachineKey(TARN_REGISTRY_KEY);
    if (key == nullptr) return 0;
    uint32_t size = (uint32_t)capacity;
    int read = OsQueryValue(key, name, buffer, &size);
    OsCloseKey(key);
    if (!read || size > capacity) return 0;

    // A value stored without its NUL ends where its bytes end.
    const char* end = (const char*)memchr(buffer, '\0', size);
    *length = end != nullptr ? (size_t)(end - buffer) : size;
    // An empty value has size 0: memchr finds nothing, the length becomes 0 and the NUL goes into
    // buffer[0].
    if (*length < capacity) buffer[*length] = '\0';
    return 1;
}
