// Where the run log lies, and its bound: the file is opened beside the
// program, else in the temporary folder, and a log grown past
// LOG_TRIM_THRESHOLD loses its oldest sections before the run appends its
// own.
#include "run_log_internal.h"

#include <string.h>

#include "text.h"

namespace runlog {

namespace {

enum { TRIM_CHUNK_SIZE = 16 * 1024 };

// The trim's one buffer: the log is copied through it, never held whole.
char trimChunk[TRIM_CHUNK_SIZE];

int JoinLogPath(char* path, const char* folderEnd, const char* folder) {
    size_t folderLength = static_cast<size_t>(folderEnd - folder);
    size_t nameLength = sizeof RUN_LOG_NAME - 1;
    if (folderLength + nameLength + 1 > OS_MAX_PATH) return 0;
    memcpy(path, folder, folderLength);
    memcpy(path + folderLength, RUN_LOG_NAME, nameLength + 1);
    return 1;
}

// Beside the program: its folder keeps its final backslash.
int OpenBesideProgram(char* programPath) {
    if (!OsProgramPath(programPath, OS_MAX_PATH)) return 0;
    const char* slash = strrchr(programPath, '\\');
    if (slash == nullptr || !JoinLogPath(logPath, slash + 1, programPath)) return 0;
    logFile = OsOpenForAppend(logPath);
    return logFile != nullptr;
}

int OpenInTemp(void) {
    char folder[OS_MAX_PATH];
    if (!OsTempFolder(folder, sizeof folder)) return 0;
    if (!JoinLogPath(logPath, folder + strlen(folder), folder)) return 0;
    logFile = OsOpenForAppend(logPath);
    return logFile != nullptr;
}

// The offset of the first section that starts at or after `from`: the log
// is read once through the chunk, looking at the start of each line; a mark
// elsewhere in a line is no section's start. Where no section starts there
// (a log whose marks were lost, or that we did not write), the first line
// that starts there, so that the newest whole lines stay; the end of the
// log when not even one line starts there.
int FindCut(uint32_t from, uint32_t* cut) {
    OsFile file = OsOpenFileExclusive(logPath);
    if (file == nullptr) return 0;
    const size_t markLength = sizeof RUN_LOG_SECTION_MARK - 1;
    uint32_t offset = 0;
    uint32_t lineStart = 0;
    size_t matched = 0;  // bytes of the mark matched at this line's start; past it: none
    int found = 0;
    int lineFound = 0;
    uint32_t firstLine = 0;  // the first line start at or after `from`, once lineFound
    uint32_t read = 0;
    int ok = 1;
    while (!found && (ok = OsReadFile(file, trimChunk, sizeof trimChunk, &read)) != 0 && read > 0) {
        for (uint32_t i = 0; i < read && !found; ++i, ++offset) {
            char c = trimChunk[i];
            if (c == '\n') {
                lineStart = offset + 1;
                matched = 0;
                if (!lineFound && lineStart >= from) {
                    lineFound = 1;
                    firstLine = lineStart;
                }
            } else if (matched < markLength && c == RUN_LOG_SECTION_MARK[matched]) {
                if (++matched == markLength && lineStart >= from) found = 1;
            } else {
                matched = markLength + 1;
            }
        }
    }
    OsCloseFile(file);
    if (!ok) return 0;
    *cut = found ? lineStart : lineFound ? firstLine : offset;
    return 1;
}

// Copies the log from `cut` on into path; 1 when every byte went.
int CopyTail(uint32_t cut, const char* path) {
    OsFile from = OsOpenFileExclusive(logPath);
    if (from == nullptr) return 0;
    OsFile to = OsCreateFile(path);
    if (to == nullptr) {
        OsCloseFile(from);
        return 0;
    }
    uint32_t offset = 0;
    uint32_t read = 0;
    int ok = 1;
    while ((ok = OsReadFile(from, trimChunk, sizeof trimChunk, &read)) != 0 && read > 0) {
        uint32_t skip = 0;
        if (offset < cut) skip = cut - offset < read ? cut - offset : read;
        offset += read;
        if (skip < read && !OsWriteFile(to, trimChunk + skip, read - skip)) {
            ok = 0;
            break;
        }
    }
    OsCloseFile(to);
    OsCloseFile(from);
    return ok;
}

}  // namespace

int OpenLog(char* programPath) {
    if (OpenBesideProgram(programPath) || OpenInTemp()) return 1;
    logPath[0] = '\0';
    return 0;
}

// Drops the oldest sections of a log larger than LOG_TRIM_THRESHOLD, keeping
// the newest that fit in LOG_TRIM_KEEP. The kept part goes into a new file
// that then replaces the log in one step; whatever fails, the old log stays.
void TrimIfLarge(void) {
    uint32_t size = 0;
    if (!OsFileSize(logFile, &size) || size <= LOG_TRIM_THRESHOLD) return;
    OsCloseFile(logFile);
    logFile = nullptr;

    char newPath[OS_MAX_PATH];
    const char* const parts[] = {logPath, ".new"};
    uint32_t cut = 0;
    if (JoinText(newPath, sizeof newPath, parts, sizeof parts / sizeof parts[0]) &&
        FindCut(size - LOG_TRIM_KEEP, &cut) && !(CopyTail(cut, newPath) && OsMoveFileReplacing(newPath, logPath)))
        OsDeleteFile(newPath);
    logFile = OsOpenForAppend(logPath);
}

}  // namespace runlog

using namespace runlog;

const char* LogPath(void) {
    return logPath;
}
