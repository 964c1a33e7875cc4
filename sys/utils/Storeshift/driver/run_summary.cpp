#include "run_summary.h"

#include <stddef.h>

#include "active_dsn.h"
#include "platform.h"
#include "product_registry.h"
#include "run_log.h"
#include "settings.h"

namespace {

// DatabaseDriver is a path; a longer value is said to be unreadable.
enum { DRIVER_VALUE_SIZE = 520 };

}  // namespace

// Each fact is read just before its line is written, so that a fault or an
// interrupt that strikes the run's calls here meets them in the order the
// lines state them.
void WriteRunSummary(void) {
    if (!LogEndBegins()) return;
    if (ActiveDSN[0] == '\0' || AccessDSN[0] == '\0' || MsdeDSN[0] == '\0') return;
    int exists = OsFileExists(ActiveDSN);
    int isAccessDsn = IsAccessDsn(ActiveDSN);
    LogSummaryActiveDsn(ActiveDSN, exists, isAccessDsn);

    char driver[DRIVER_VALUE_SIZE];
    size_t length = 0;
    int read = ReadProductValue("DatabaseDriver", driver, sizeof driver - 1, &length);
    if (read) driver[length] = '\0';
    LogSummaryDatabaseDriver(read ? driver : nullptr);

    const char* names[] = {AccessDSN, MsdeDSN};
    for (const char* name : names) LogSummaryFileAt(name, OsFileExists(name));
}
