// The message catalogue every form of it is compared with: the texts written
// out in catalogue_texts.h, not the file the catalogue is built from.
#ifndef STORESHIFT_TESTS_CATALOGUE_ENTRIES_H
#define STORESHIFT_TESTS_CATALOGUE_ENTRIES_H

#include "catalogue_texts.h"

typedef WrittenMessage CatalogueEntry;

inline const auto& kCatalogue = kWrittenCatalogue;

#endif
