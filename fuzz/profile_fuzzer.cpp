// Any DSN file content: the profile read returns a NUL-terminated value
// within the buffer, whatever the size asked for.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>

#include "platform.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::string machine;
    if (machine.empty()) {
        char pattern[] = "/tmp/storeshift-fuzz-XXXXXX";
        machine = mkdtemp(pattern);
        setenv("STORESHIFT_MACHINE", machine.c_str(), 1);
        std::string drive = machine + "/drive_c";
        mkdir(drive.c_str(), 0700);
    }
    FILE* file = fopen((machine + "/drive_c/fuzz.dsn").c_str(), "wb");
    if (file == nullptr) return 0;
    fwrite(data, 1, size, file);
    fclose(file);

    char value[260];
    uint32_t capacity = size > 0 ? data[0] % 261 : 260;
    uint32_t copied = OsReadProfileString("ODBC", "DBQ", "fallback", value, capacity, "C:\\fuzz.dsn");
    if (capacity > 0 && (copied >= capacity || value[copied] != '\0')) abort();
    return 0;
}
