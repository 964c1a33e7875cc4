// storeshift-planted.exe: planted in the current directory as STORECTL.exe by
// the Wine suite. If the utility ever runs it, it leaves the line
// "program" in C:\ProgramData\Vantrel\Testbed\planted.log and exits 0 as the
// real tool would, so only the log tells.
#include <windows.h>

int main(void)
{
    HANDLE file = CreateFileA("C:\\ProgramData\\Vantrel\\Testbed\\planted.log", FILE_APPEND_DATA,
                              FILE_SHARE_READ, NULL, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        WriteFile(file, "program\r\n", 9, &written, NULL);
        CloseHandle(file);
    }
    return 0;
}
