#include "active_dsn.h"

#include <string.h>

#include "platform.h"
#include "product_registry.h"
#include "settings.h"
#include "text.h"

int GetActiveDSN(char* directory, char* path) {
    char value[DSN_NAME_SIZE];
    size_t length = 0;
    if (!ReadProductValue("DataSourceName", value, sizeof value, &length)) return 0;
    if (length >= sizeof value) return 0;

    memcpy(path, value, length + 1);
    memcpy(directory, value, length + 1);
    char* lastBackslash = strrchr(directory, '\\');
    if (lastBackslash == nullptr) return 0;
    *lastBackslash = '\0';
    return 1;
}

int DeriveDsnNames(void) {
    char base[DSN_NAME_SIZE];
    size_t length = strlen(ActiveDSN);
    if (length >= 4 && EqualNoCase(ActiveDSN + length - 4, ".dsn")) length -= 4;
    memcpy(base, ActiveDSN, length);
    base[length] = '\0';

    const char* msde[] = {base, "-msde.dsn"};
    const char* access[] = {base, "-access.dsn"};
    if (JoinText(MsdeDSN, DSN_NAME_SIZE, msde, 2) && JoinText(AccessDSN, DSN_NAME_SIZE, access, 2)) return 1;
    MsdeDSN[0] = '\0';
    AccessDSN[0] = '\0';
    return 0;
}

// The one read of a DSN file's database path: "DBQ" in section "ODBC".
static uint32_t ReadDbq(const char* dsnFile, const char* fallback, char* database, uint32_t capacity) {
    return OsReadProfileString("ODBC", "DBQ", fallback, database, capacity, dsnFile);
}

int ReadDsnDatabasePath(const char* dsnFile, char* database) {
    return ReadDbq(dsnFile, "", database, DSN_NAME_SIZE) != 0;
}

int IsAccessDsn(const char* path) {
    char database[DSN_NAME_SIZE];
    return ReadDsnDatabasePath(path, database) && OsFileExists(database);
}

// GetPrivateProfileStringA copies the fallback when the file, the section
// or the key is missing, and nothing when the key is there but empty or the
// read fails. A fallback that is no path (a file name cannot hold '<' or
// '>') tells "no such key" from both.
static const char kNoValue[] = "<none>";

enum DsnFileKind ReadDsnFileKind(const char* path, char* database, uint32_t capacity) {
    if (capacity <= sizeof kNoValue) return DSN_FILE_UNREADABLE;
    if (!OsFileExists(path)) return DSN_FILE_NONE;
    uint32_t length = ReadDbq(path, kNoValue, database, capacity);
    if (length > 0 && strcmp(database, kNoValue) != 0) {
        // A value cut by the buffer names some other path.
        return length + 1 < capacity ? DSN_FILE_ACCESS : DSN_FILE_UNREADABLE;
    }
    if (length == 0) return DSN_FILE_UNREADABLE;
    // Only a DSN that names a server's database is known to be no way to
    // the Access data; anything less may be an Access DSN read wrongly.
    char value[OS_MAX_PATH];
    if (OsReadProfileString("ODBC", "DRIVER", "", value, sizeof value, path) == 0) return DSN_FILE_UNREADABLE;
    if (OsReadProfileString("ODBC", "DATABASE", "", value, sizeof value, path) == 0) return DSN_FILE_UNREADABLE;
    return DSN_FILE_OTHER_DRIVER;
}
