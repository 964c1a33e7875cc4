// GetLastError. Each failure of the sandbox's seam routines leaves the code
// that Windows gives for the same failure (files missing, in the way or
// denied; a service missing, not active or already running; ...), and a
// failure made by the fault file leaves the code a real call of that kind
// plausibly fails with (faults.cpp), so that what the utility reports of an
// error reads as it would on Windows. Success leaves the code alone, as
// most Win32 calls do.
#include "platform.h"

#include "backend.h"

namespace {

uint32_t lastError = 0;

}  // namespace

uint32_t OsLastError(void) {
    return lastError;
}

int ErrorFail(uint32_t code) {
    lastError = code;
    return 0;
}

void ErrorsReset(void) {
    lastError = 0;
}
