// Secrets left in memory: a test that wants to know whether a password
// outlives the run names it, hex-encoded (so that the clear text is in no
// file and no environment), in the machine's file "memory-secrets", one a
// line. When the process exits, this looks for each, as narrow bytes and as
// wide characters, in the writable memory of the executable's own image (its
// data and bss, the utility's buffers and the backend's) and in the whole
// stack mapping, and appends a line to secrets-left.log for each place where
// one remains; memory-scan.log gets one line saying the scan ran. Windows has
// nothing like it. The backend's own copies of a child's command line stand
// for memory Windows keeps outside the process, and are wiped first.
//
// By then later calls have overwritten most returned stack frames, so a
// copy left in one (a command buffer not wiped after its tool ended, a
// conversion buffer after its step) would go unseen. A test that asks for
// it with the machine file "memory-scan-returned-frames" also has the
// returned part of the stack, below the frame of the seam call being made,
// scanned at every seam call of the run: a password there lies in a frame
// that has returned, which held it without wiping it. Each place is reported
// once, naming the seam call at which it was found.
#include "backend.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <wchar.h>

#include "machine.h"

namespace {

enum {
    kListBytes = 4096,
    kMapsBytes = 65536,
    kMaxSecrets = 8,
    kSecretBytes = 260,
    kLineBytes = 512
};

const char kSecretsFile[] = "memory-secrets";
const char kReturnedFramesFile[] = "memory-scan-returned-frames";
const char kFoundLog[] = "secrets-left.log";
const char kScanLog[] = "memory-scan.log";

// Every copy of the secrets this file makes lives here, and is skipped.
struct Needles {
    int count;
    size_t length[kMaxSecrets];
    char narrow[kMaxSecrets][kSecretBytes];
    wchar_t wide[kMaxSecrets][kSecretBytes];
};
Needles needles;
char list[kListBytes];
char maps[kMapsBytes];
int armed = 0;
// The scan of returned frames: asked for, how often it ran, and the places
// it has reported (each once).
int scanReturnedFrames = 0;
unsigned long returnedFrameScans = 0;
enum { kMaxReported = 16 };
const char* reported[kMaxReported];
int reportedCount = 0;
// Where the executable's image begins: a place in its data is reported as
// its address in the image, for nm.
unsigned long imageBase = 0;

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

void DecodeNeedles(void) {
    needles.count = 0;
    for (char* line = list; *line != '\0' && needles.count < kMaxSecrets;) {
        char* end = strchr(line, '\n');
        if (end) *end = '\0';
        size_t length = 0;
        int index = needles.count;
        for (char* p = line; p[0] && p[1] && length + 1 < kSecretBytes; p += 2) {
            int high = HexDigit(p[0]);
            int low = HexDigit(p[1]);
            if (high < 0 || low < 0) break;
            needles.narrow[index][length] = static_cast<char>(high * 16 + low);
            // The testbed's secrets in these tests are ASCII: each byte is a
            // wide character of its own.
            needles.wide[index][length] = static_cast<wchar_t>(static_cast<unsigned char>(high * 16 + low));
            ++length;
        }
        if (length > 0) needles.length[needles.count++] = length;
        if (!end) break;
        line = end + 1;
    }
}

int InNeedles(const char* at) {
    const char* begin = reinterpret_cast<const char*>(&needles);
    return at >= begin && at < begin + sizeof needles;
}

void Report(const char* form, const char* region, const char* start, const char* at) {
    char line[kLineBytes];
    unsigned long address = reinterpret_cast<unsigned long>(at);
    if (region[4] == 'e') address -= imageBase;  // "the executable's data"
    else address = static_cast<unsigned long>(at - start);
    snprintf(line, sizeof line, "secret %s in %s at %s0x%lx", form, region,
             region[4] == 'e' ? "image address " : "+", address);
    MachineAppendLine(kFoundLog, line);
}

// The next place at or after from where the needle lies, or null. A plain
// loop, not memmem: under AddressSanitizer the scan reads the red zones
// around every global and stack object, which the library's checked
// functions would report, so this reads memory unchecked.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SECRET_SCAN_UNCHECKED __attribute__((no_sanitize("address")))
#endif
#endif
#if !defined(SECRET_SCAN_UNCHECKED) && defined(__SANITIZE_ADDRESS__)
#define SECRET_SCAN_UNCHECKED __attribute__((no_sanitize("address")))
#endif
#ifndef SECRET_SCAN_UNCHECKED
#define SECRET_SCAN_UNCHECKED
#endif

SECRET_SCAN_UNCHECKED const char* Find(const char* from, const char* end, const unsigned char* needle,
                                       size_t bytes) {
    for (const char* at = from; at + bytes <= end; ++at) {
        size_t i = 0;
        while (i < bytes && static_cast<unsigned char>(at[i]) == needle[i]) ++i;
        if (i == bytes) return at;
    }
    return nullptr;
}

void Search(const char* start, const char* end, const char* region, const void* needle, size_t bytes,
            const char* form) {
    const char* from = start;
    while (from + bytes <= end) {
        const char* hit = Find(from, end, static_cast<const unsigned char*>(needle), bytes);
        if (hit == nullptr) return;
        if (!InNeedles(hit)) Report(form, region, start, hit);
        from = hit + 1;
    }
}

// Runs at exit, after main has returned through every path it has.
void ScanAtExit(void) {
    if (MachineReadText(kSecretsFile, list, sizeof list) < 0) return;
    DecodeNeedles();
    memset(list, 0, sizeof list);
    ProcessesForgetCommandLines();

    char executable[MACHINE_HOST_PATH];
    ssize_t length = readlink("/proc/self/exe", executable, sizeof executable - 1);
    executable[length > 0 ? length : 0] = '\0';
    int regions = 0;
    if (MachineReadHostText("/proc/self/maps", maps, sizeof maps) > 0) {
        int previousWasImage = 0;
        unsigned long previousEnd = 0;
        for (char* line = maps; *line != '\0';) {
            char* next = strchr(line, '\n');
            if (next) *next = '\0';
            unsigned long begin = 0, end = 0;
            char permissions[8] = "";
            int name = 0;
            if (sscanf(line, "%lx-%lx %7s %*s %*s %*s %n", &begin, &end, permissions, &name) >= 3) {
                const char* file = name > 0 ? line + name : "";
                int image = executable[0] != '\0' && strcmp(file, executable) == 0;
                if (image && imageBase == 0) imageBase = begin;
                // The bss that outgrows the image's last page is anonymous.
                int bss = file[0] == '\0' && previousWasImage && begin == previousEnd;
                int stack = strcmp(file, "[stack]") == 0;
                if (permissions[0] == 'r' && permissions[1] == 'w' && (image || bss || stack)) {
                    const char* region = stack ? "the stack" : "the executable's data";
                    const char* start = reinterpret_cast<const char*>(begin);
                    const char* stop = reinterpret_cast<const char*>(end);
                    for (int i = 0; i < needles.count; ++i) {
                        Search(start, stop, region, needles.narrow[i], needles.length[i], "as narrow text");
                        Search(start, stop, region, needles.wide[i], needles.length[i] * sizeof(wchar_t),
                               "as wide text");
                    }
                    ++regions;
                }
                previousWasImage = image;
                previousEnd = end;
            }
            if (!next) break;
            line = next + 1;
        }
    }
    memset(&needles, 0, sizeof needles);
    char line[kLineBytes];
    if (scanReturnedFrames)
        snprintf(line, sizeof line, "scanned %d regions, and the returned stack frames at %lu seam calls", regions,
                 returnedFrameScans);
    else
        snprintf(line, sizeof line, "scanned %d regions", regions);
    MachineAppendLine(kScanLog, line);
}

int AlreadyReported(const char* at) {
    for (int i = 0; i < reportedCount; ++i)
        if (reported[i] == at) return 1;
    return 0;
}

// The places the scan of returned frames found at this seam call, reported
// once it has finished: until then it calls nothing that would make a frame
// over the memory it has yet to read.
struct Found {
    const char* at;
    int wide;
};
Found found[kMaxReported];
int foundCount = 0;

void CollectReturned(const char* start, const char* end, const void* needle, size_t bytes, int wide) {
    for (const char* from = start; from + bytes <= end;) {
        const char* hit = Find(from, end, static_cast<const unsigned char*>(needle), bytes);
        if (hit == nullptr) return;
        if (!AlreadyReported(hit) && foundCount < kMaxReported) found[foundCount++] = Found{hit, wide};
        from = hit + 1;
    }
}

void ReportReturned(const char* end, const char* routine) {
    for (int i = 0; i < foundCount; ++i) {
        if (reportedCount < kMaxReported) reported[reportedCount++] = found[i].at;
        char line[kLineBytes];
        snprintf(line, sizeof line, "secret %s in a returned stack frame, %lu bytes below the frame of %s",
                 found[i].wide ? "as wide text" : "as narrow text", static_cast<unsigned long>(end - found[i].at),
                 routine);
        MachineAppendLine(kFoundLog, line);
    }
    foundCount = 0;
}

// The lowest address of the stack mapping that holds here, or null. Read
// once, when the scan is armed: the stack only grows, so the memory stays
// mapped, and a frame made below it later is not looked at.
const char* StackMappingStart(const char* here) {
    if (MachineReadHostText("/proc/self/maps", maps, sizeof maps) <= 0) return nullptr;
    const char* start = nullptr;
    for (char* line = maps; *line != '\0' && start == nullptr;) {
        char* next = strchr(line, '\n');
        if (next) *next = '\0';
        unsigned long begin = 0, end = 0;
        if (sscanf(line, "%lx-%lx", &begin, &end) == 2 && reinterpret_cast<const char*>(begin) <= here &&
            here < reinterpret_cast<const char*>(end))
            start = reinterpret_cast<const char*>(begin);
        if (!next) break;
        line = next + 1;
    }
    return start;
}
const char* stackStart = nullptr;

}  // namespace

void SecretScanArm(void) {
    if (armed) return;
    armed = 1;
    atexit(ScanAtExit);
    char path[MACHINE_HOST_PATH];
    if (!MachineFilePath(kReturnedFramesFile, path, sizeof path) || access(path, F_OK) != 0) return;
    if (MachineReadText(kSecretsFile, list, sizeof list) < 0) return;
    DecodeNeedles();
    memset(list, 0, sizeof list);
    stackStart = StackMappingStart(static_cast<const char*>(__builtin_frame_address(0)));
    scanReturnedFrames = stackStart != nullptr;
}

// Not inlined, so that its own frame lies below the caller's: everything
// below it has returned.
__attribute__((noinline)) void SecretScanReturnedFrames(const char* routine) {
    if (!scanReturnedFrames) return;
    // The routines this one calls while it searches make small frames just
    // below here, which hold no secret.
    const char* end = static_cast<const char*>(__builtin_frame_address(0));
    if (end <= stackStart) return;
    ++returnedFrameScans;
    for (int i = 0; i < needles.count; ++i) {
        CollectReturned(stackStart, end, needles.narrow[i], needles.length[i], 0);
        CollectReturned(stackStart, end, needles.wide[i], needles.length[i] * sizeof(wchar_t), 1);
    }
    ReportReturned(end, routine);
}
