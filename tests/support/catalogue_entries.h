// The message catalogue as the C compiler reads catalogue.def: what every
// form of the catalogue is compared with.
#ifndef STORESHIFT_TESTS_CATALOGUE_ENTRIES_H
#define STORESHIFT_TESTS_CATALOGUE_ENTRIES_H

#include <wchar.h>

struct CatalogueEntry {
    int id;
    const wchar_t* text;
};

inline const CatalogueEntry kCatalogue[] = {
#define MESSAGE(name, id, text) {id, text},
#include "catalogue.def"
#undef MESSAGE
};

#endif
