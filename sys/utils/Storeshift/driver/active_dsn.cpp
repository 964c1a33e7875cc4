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

int ReadDsnDatabasePath(const char* dsnFile, char* database) {
    return OsReadProfileString("ODBC", "DBQ", "", database, DSN_NAME_SIZE, dsnFile) != 0;
}

int IsAccessDsn(const char* path) {
    char database[DSN_NAME_SIZE];
    return ReadDsnDatabasePath(path, database) && OsFileExists(database);
}
