// Whole-file reads and writes of host files, shared by the testbed's sandbox side.
#ifndef STORESHIFT_TESTBED_HOST_FILES_H
#define STORESHIFT_TESTBED_HOST_FILES_H

#include <stddef.h>

#include <string>

// Reads the file at the host path; 0 when it cannot be opened or read.
int ReadHostFile(const char* host, std::string* bytes);

// Writes all the bytes to the open file, through short writes and
// interruptions; 0 on an error.
int WriteHostBytes(int fd, const char* data, size_t length);

#endif
