// The seam routines of the Win32 backend under the names the fault layer
// calls them by (fault_layer.h). Included where the renames apply: ahead of
// the backend's files, and in fault_layer.cpp only around its inclusion of
// platform.h, which then declares the Real<routine> names.
#define OsOpenMachineKey RealOsOpenMachineKey
#define OsQueryValue RealOsQueryValue
#define OsCloseKey RealOsCloseKey
#define OsOpenServiceManager RealOsOpenServiceManager
#define OsOpenService RealOsOpenService
#define OsQueryServiceStatus RealOsQueryServiceStatus
#define OsStopService RealOsStopService
#define OsStartService RealOsStartService
#define OsCloseService RealOsCloseService
#define OsSleep RealOsSleep
#define OsTickCount RealOsTickCount
#define OsDeleteFile RealOsDeleteFile
#define OsMoveFileReplacing RealOsMoveFileReplacing
#define OsLinkFile RealOsLinkFile
#define OsCopyFile RealOsCopyFile
#define OsFileExists RealOsFileExists
#define OsFileAttributes RealOsFileAttributes
#define OsSetFileAttributes RealOsSetFileAttributes
#define OsOpenFileExclusive RealOsOpenFileExclusive
#define OsOpenForAppend RealOsOpenForAppend
#define OsCreateFile RealOsCreateFile
#define OsWriteFile RealOsWriteFile
#define OsReadFile RealOsReadFile
#define OsFileSize RealOsFileSize
#define OsCloseFile RealOsCloseFile
#define OsCreateNewFile RealOsCreateNewFile
#define OsOpenFileForUpdate RealOsOpenFileForUpdate
#define OsFlushFile RealOsFlushFile
#define OsTruncateFile RealOsTruncateFile
#define OsReadProfileString RealOsReadProfileString
#define OsWideToAnsi RealOsWideToAnsi
#define OsRunAndWait RealOsRunAndWait
#define OsWaitForProcessEnd RealOsWaitForProcessEnd
#define OsLoadLibrary RealOsLoadLibrary
#define OsFindEntryPoint RealOsFindEntryPoint
#define OsLoadString RealOsLoadString
#define OsMessageBox RealOsMessageBox
#define OsWriteConsoleWide RealOsWriteConsoleWide
#define OsWriteConsoleNarrow RealOsWriteConsoleNarrow
#define OsSetConsoleLocale RealOsSetConsoleLocale
#define OsProgramPath RealOsProgramPath
#define OsTempFolder RealOsTempFolder
#define OsWindowsVersion RealOsWindowsVersion
