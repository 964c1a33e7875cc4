// Part of the Windows OrloConfigSupport.dll: something that happens on the
// machine while the library is being loaded, scripted by the Wine suite in
// support-library-load.txt of the state folder. Its two lines name a folder
// and the name to move it to: the folder is moved (MoveFileA) the moment the
// loading process maps the library. The suite moves the current directory
// the utility started in, so that the utility's library search, which on
// Windows 2000 and XP steps into the system folder for the time of the
// load, finds no way back to it. Without the file nothing happens.
#include <windows.h>

#include <string>

#include "common/state_folder.h"

namespace {

std::string LineAt(const std::string& text, size_t* start)
{
    size_t end = text.find('\n', *start);
    if (end == std::string::npos)
        end = text.size();
    std::string line = text.substr(*start, end - *start);
    *start = end < text.size() ? end + 1 : end;
    if (!line.empty() && line[line.size() - 1] == '\r')
        line.erase(line.size() - 1);
    return line;
}

}  // namespace

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, void*)
{
    if (reason != DLL_PROCESS_ATTACH)
        return TRUE;
    std::string script = TestbedReadState("support-library-load.txt");
    size_t at = 0;
    std::string folder = LineAt(script, &at);
    std::string target = LineAt(script, &at);
    if (folder.empty() || target.empty())
        return TRUE;
    TestbedRecordLine("support-library-load.log",
                      (MoveFileA(folder.c_str(), target.c_str()) ? "moved " : "not moved ") + folder);
    return TRUE;
}
