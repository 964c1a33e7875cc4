// Sleep and GetTickCount. The sandbox keeps a virtual clock: Sleep advances
// it and returns at once, so that a test of a wait of minutes takes no time.
// The clock starts at the number in the machine's file "boot-ticks" when
// there is one (a test sets it just below 2^32 to see the count wrap), else
// a minute after boot. A machine with the file "realtime" (the demo) sleeps
// for real, and the tick count then follows the system's monotonic clock,
// cut to 32 bits as GetTickCount is. Both files are looked at once per
// process (again after SandboxReset).
#include "platform.h"

#include <errno.h>
#include <stdlib.h>
#include <time.h>

#include "backend.h"
#include "machine.h"

namespace {

// A machine that has been up for a minute, so that no caller can mistake
// a tick count of 0 for "never".
const uint32_t kBootTicks = 60 * 1000;

int checked = 0;
int realTime = 0;
uint32_t virtualTicks = kBootTicks;

void ReadClockFiles(void) {
    if (checked) return;
    checked = 1;
    char ignored[1];
    realTime = MachineReadText("realtime", ignored, sizeof ignored) >= 0;
    char boot[16];
    long read = MachineReadText("boot-ticks", boot, sizeof boot);
    if (read > 0 && static_cast<size_t>(read) < sizeof boot) {
        char* end = nullptr;
        unsigned long ticks = strtoul(boot, &end, 10);
        if (end != boot && ticks <= 0xFFFFFFFFul) virtualTicks = static_cast<uint32_t>(ticks);
    }
}

int RealTime(void) {
    ReadClockFiles();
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

uint32_t OsTickCount(void) {
    if (FaultStrikes("OsTickCount")) return 0;
    if (!RealTime()) return virtualTicks;
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    uint64_t milliseconds = static_cast<uint64_t>(now.tv_sec) * 1000u +
                            static_cast<uint64_t>(now.tv_nsec) / 1000000u;
    return static_cast<uint32_t>(milliseconds);
}

void ClockReset(void) {
    checked = 0;
    realTime = 0;
    virtualTicks = kBootTicks;
}
