// Sleep and GetTickCount64. The sandbox keeps a virtual clock: Sleep
// advances it and returns at once, so that a test of a wait of minutes takes
// no time. A machine with the file "realtime" (the demo) sleeps for real,
// and the tick count then follows the system's monotonic clock. The file is
// looked at once per process (again after SandboxReset).
#include "platform.h"

#include <errno.h>
#include <time.h>

#include "backend.h"
#include "machine.h"

namespace {

// A machine that has been up for a minute, so that no caller can mistake
// a tick count of 0 for "never".
const uint64_t kBootTicks = 60 * 1000;

int checked = 0;
int realTime = 0;
uint64_t virtualTicks = kBootTicks;

int RealTime(void) {
    if (!checked) {
        char ignored[1];
        checked = 1;
        realTime = MachineReadText("realtime", ignored, sizeof ignored) >= 0;
    }
    return realTime;
}

}  // namespace

void OsSleep(uint32_t milliseconds) {
    if (FaultStrikes("OsSleep")) return;
    if (!RealTime()) {
        virtualTicks += milliseconds;
        return;
    }
    struct timespec left;
    left.tv_sec = milliseconds / 1000;
    left.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

uint64_t OsTickCount(void) {
    if (FaultStrikes("OsTickCount")) return 0;
    if (!RealTime()) return virtualTicks;
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
}

void ClockReset(void) {
    checked = 0;
    realTime = 0;
    virtualTicks = kBootTicks;
}
