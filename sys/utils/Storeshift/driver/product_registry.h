// The product's registry values under HKEY_LOCAL_MACHINE\SOFTWARE\Vantrel\TARN.
#ifndef STORESHIFT_PRODUCT_REGISTRY_H
#define STORESHIFT_PRODUCT_REGISTRY_H

#include <stddef.h>

// Reads the value into buffer (capacity bytes); its type is not asked for and
// its bytes are taken as narrow text that ends at its first NUL. On success
// *length is the text's length: below capacity, the text then being
// NUL-terminated, or equal to capacity for a value that fills the whole
// buffer with no NUL. 0 when the key cannot be opened or the value is
// missing or larger than the buffer. The key is closed on every path.
int ReadProductValue(const char* name, char* buffer, size_t capacity, size_t* length);

#endif
