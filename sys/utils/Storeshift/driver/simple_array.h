// TARN_SimpleArrayBase: the abstract base of the product's simple arrays,
// exported by the executable for the product's components that bind to it.
// Nothing in the utility uses it. It has no data; its special members only
// install its virtual table, and its copy assignment copies nothing.
#ifndef STORESHIFT_SIMPLE_ARRAY_H
#define STORESHIFT_SIMPLE_ARRAY_H

#include <stddef.h>

class STORESHIFT_EXPORT TARN_SimpleArrayBase {
public:
    TARN_SimpleArrayBase();
    TARN_SimpleArrayBase(const TARN_SimpleArrayBase& other);
    ~TARN_SimpleArrayBase();
    TARN_SimpleArrayBase& operator=(const TARN_SimpleArrayBase& other);

    virtual size_t GetCount() const = 0;
    virtual const void* GetElement(size_t index) const = 0;
    virtual void RemoveAll() = 0;
};

#endif
