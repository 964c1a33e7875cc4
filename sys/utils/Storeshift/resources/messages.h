// The ids of the message catalogue (catalogue.def), by name.
#ifndef STORESHIFT_MESSAGES_H
#define STORESHIFT_MESSAGES_H

enum MessageId {
#define MESSAGE(name, id, text) name = id,
#include "catalogue.def"
#undef MESSAGE
};

#endif
