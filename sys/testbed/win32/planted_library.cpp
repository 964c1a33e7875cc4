// storeshift-planted-library.dll: planted in the current directory as
// OrloConfigSupport.dll by the Wine suite. Loading it leaves the line
// "library" in C:\ProgramData\Vantrel\Testbed\planted.log; it exports none of
// the support library's entry points.
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, void*)
{
    if (reason != DLL_PROCESS_ATTACH)
        return TRUE;
    HANDLE file = CreateFileA("C:\\ProgramData\\Vantrel\\Testbed\\planted.log", FILE_APPEND_DATA,
                              FILE_SHARE_READ, NULL, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        WriteFile(file, "library\r\n", 9, &written, NULL);
        CloseHandle(file);
    }
    return TRUE;
}
