// Whole-file reads of host paths, shared by the testbed's sandbox side.
#ifndef STORESHIFT_TESTBED_HOST_FILES_H
#define STORESHIFT_TESTBED_HOST_FILES_H

#include <string>

// Reads the file at the host path; 0 when it cannot be opened or read.
int ReadHostFile(const char* host, std::string* bytes);

#endif
