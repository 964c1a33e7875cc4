// storeshift-planted-library.dll: planted in the current directory by the
// Wine suite, as OrloConfigSupport.dll and as TarnSystem.dll. Loading it
// leaves the line "library <its file name>" in
// C:\ProgramData\Vantrel\Testbed\planted.log.
//
// It exports the system library's entry point, which finds no secret, and
// none of the support library's. Without that export a loader that took it
// for Storeshift.exe's import of TarnSystem.dll would refuse the process
// before any DllMain ran, and the decoy would leave no mark.
#include <windows.h>

#include <string.h>

BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, void*)
{
    if (reason != DLL_PROCESS_ATTACH)
        return TRUE;
    char line[MAX_PATH + 16] = "library ";
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(module, path, MAX_PATH);
    const char* name = "(unknown)";
    if (length > 0 && length < MAX_PATH) {
        const char* slash = strrchr(path, '\\');
        name = slash != NULL ? slash + 1 : path;
    }
    strncat(line, name, MAX_PATH);
    strcat(line, "\r\n");
    HANDLE file = CreateFileA("C:\\ProgramData\\Vantrel\\Testbed\\planted.log", FILE_APPEND_DATA,
                              FILE_SHARE_READ, NULL, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        WriteFile(file, line, static_cast<DWORD>(strlen(line)), &written, NULL);
        CloseHandle(file);
    }
    return TRUE;
}

extern "C" __declspec(dllexport) int WINAPI GlobalData_GetDecryptedStrW(const wchar_t*, wchar_t*)
{
    return 0;
}
