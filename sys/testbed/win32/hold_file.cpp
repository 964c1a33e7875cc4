// storeshift-hold-file.exe: another process that has a file open, as an
// editor, a backup agent or the product itself may have a DSN file open on a
// real site. The Wine state sweep (tests/wine/run-states.sh) starts it
// before a run and ends it after.
//
//   storeshift-hold-file.exe <path> share|noshare <held file>
//
// Opens <path> for reading and writing, sharing reading and writing with
// others, and delete sharing (FILE_SHARE_DELETE) only with "share". Without
// it Windows refuses every delete and rename of the file for as long as the
// handle is open (a sharing violation); with it they go ahead, and the
// handle follows the file to its new name. Once the file is open it creates
// <held file>, so that the caller knows the hold has begun, and keeps the
// file open until <held file> is deleted (or the process is ended); then it
// closes the file and exits 0. Exit 1 when the file cannot be opened or the
// marker cannot be made, with the Windows error on standard output.
#include <windows.h>

#include <stdio.h>
#include <string.h>

namespace {

const DWORD PollMs = 50;

int Fail(const char* call)
{
    printf("%s failed: %lu\n", call, static_cast<unsigned long>(GetLastError()));
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4 || (strcmp(argv[2], "share") != 0 && strcmp(argv[2], "noshare") != 0)) {
        printf("usage: storeshift-hold-file.exe <path> share|noshare <held file>\n");
        return 2;
    }
    DWORD sharing = FILE_SHARE_READ | FILE_SHARE_WRITE;
    if (strcmp(argv[2], "share") == 0)
        sharing |= FILE_SHARE_DELETE;
    HANDLE held = CreateFileA(argv[1], GENERIC_READ | GENERIC_WRITE, sharing, NULL, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, NULL);
    // A read-only file cannot be opened for writing: hold it for reading.
    if (held == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED)
        held = CreateFileA(argv[1], GENERIC_READ, sharing, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    if (held == INVALID_HANDLE_VALUE)
        return Fail("CreateFileA");
    HANDLE marker = CreateFileA(argv[3], GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (marker == INVALID_HANDLE_VALUE) {
        int failed = Fail("CreateFileA (the held file)");
        CloseHandle(held);
        return failed;
    }
    CloseHandle(marker);
    while (GetFileAttributesA(argv[3]) != INVALID_FILE_ATTRIBUTES)
        Sleep(PollMs);
    CloseHandle(held);
    return 0;
}
