// The sweep over machine states: the fault sweep fails each call of a clean
// run, while a real site differs from the testbed's machine in how it is. Each
// state of the table below is built once on each kind's own starting machine,
// differing from it in one respect, and the kind's command runs on it; then
// the same command runs again on what the first run left (after the
// administrator cleared the state's own obstacle where one would). The
// states that change which calls a run makes are swept with a fault at each
// call (a stride of them, see kStateFaultStride); the states whose boxes the
// fault sweep's close rows never meet are closed at each call. The oracle is
// the fault sweep's (sweep_oracle.h), with the rules of
// docs/reliability.md, "The sweep over machine states".
#include "sweep_oracle.h"

#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <sstream>

#include "secrets.h"

namespace {

namespace fs = std::filesystem;

// Every so many calls of a state's clean run are failed: the whole product
// (about 110 calls, ten states, 22 kinds) would not fit the suite's time.
// STORESHIFT_SWEEP_STRIDE, when larger, wins.
const size_t kStateFaultStride = 5;

// The DSN file names a run works with, by the part they play in the
// run's direction: forward, TARN.dsn is set aside at TARN-access.dsn and
// TARN-msde.dsn comes in; a revert sets TARN.dsn aside at TARN-msde.dsn and
// brings TARN-access.dsn in.
enum DsnRole { kNoDsn, kActiveName, kSetAsideName, kIncomingName };

std::string DsnFileOf(DsnRole role, bool revert) {
    if (role == kActiveName) return kActiveDsn;
    if (role == kSetAsideName) return revert ? kMsdeDsn : kAccessDsn;
    return revert ? kAccessDsn : kMsdeDsn;
}

// "drive_c/a/b" as Windows names it: "C:\a\b".
std::string WindowsPath(const std::string& relative) {
    std::string path = "C:\\" + relative.substr(strlen("drive_c/"));
    for (char& c : path)
        if (c == '/') c = '\\';
    return path;
}

enum Expect {
    kNotThisKind,  // the kind's own machine is already so: nothing differs
    kCompletes,    // exit 0, the state a complete run of that direction leaves
    kRefuses,      // exit -1 with one of the boxes, restored (or as machineBlocksUndo says)
    kCompletesOrRefuses,
};

struct Expectation {
    Expect expect;
    const char* boxes;  // catalogue names of the boxes a refusal may end with, blank-separated
};

struct MachineState {
    const char* name;
    DsnRole role;        // kNoDsn: a state of something else
    Expectation forward;
    Expectation revert;
    // "Rollback failed." may end the run: the machine itself makes an undo
    // impossible (a service that refuses to start).
    bool machineBlocksUndo;
    // What the administrator clears before the second run ("" nothing):
    // the run must then complete where the first run was restored.
    const char* cleared;
    // Which seam calls a run makes depends on it: swept with a fault at
    // each call, and (interruptTheStop) an interrupt at each call of the stop.
    bool faultEachCall;
    bool interruptTheStop;
    // The fault sweep's close rows never meet its box: closed at each call.
    bool closeEachCall;
};

const Expectation kComplete = {kCompletes, ""};
const Expectation kSame = {kNotThisKind, ""};

// Which state each row builds is told by its name; ApplyState builds it.
// Where each models Windows from: docs/reliability.md, "The sweep over
// machine states".
const MachineState kStates[] = {
    // The active DSN file (TARN.dsn).
    {"active DSN absent", kActiveName, {kRefuses, "NOT_ACCESS"}, {kCompletesOrRefuses, "REPLACE_DSN_FAILED"}, false, "", false, false, false},
    {"active DSN read-only", kActiveName, kComplete, kComplete, false, "", true, false, false},
    {"active DSN held open", kActiveName, {kRefuses, "REPLACE_DSN_FAILED"}, {kRefuses, "REPLACE_DSN_FAILED"}, false, "holder closed", true, false, false},
    {"active DSN held open, delete shared", kActiveName, {kRefuses, "REPLACE_DSN_FAILED"}, {kRefuses, "REPLACE_DSN_FAILED"}, false, "holder closed", true, false, false},
    {"active DSN read-only and held open", kActiveName, {kRefuses, "REPLACE_DSN_FAILED"}, {kRefuses, "REPLACE_DSN_FAILED"}, false, "holder closed", false, false, false},
    {"active DSN a folder", kActiveName, {kRefuses, "NOT_ACCESS"}, {kRefuses, "REPLACE_DSN_FAILED"}, false, "", false, false, false},
    {"active DSN names no driver", kActiveName, {kRefuses, "MIGRATE_FAILED"}, kComplete, false, "", false, false, false},
    {"active DSN UTF-16", kActiveName, {kCompletesOrRefuses, "MIGRATE_FAILED"}, kComplete, false, "", false, false, false},
    // The set-aside name, absent on both kinds' machines: a stray file there.
    {"set-aside DSN present", kSetAsideName, kComplete, kComplete, false, "", false, false, false},
    {"set-aside DSN read-only", kSetAsideName, kComplete, kComplete, false, "", true, false, false},
    {"set-aside DSN held open", kSetAsideName, {kRefuses, "REPLACE_DSN_FAILED"}, {kRefuses, "REPLACE_DSN_FAILED"}, false, "holder closed", true, false, false},
    {"set-aside DSN held open, delete shared", kSetAsideName, {kRefuses, "REPLACE_DSN_FAILED"}, {kRefuses, "REPLACE_DSN_FAILED"}, false, "holder closed", true, false, false},
    {"set-aside DSN read-only and held open", kSetAsideName, {kRefuses, "REPLACE_DSN_FAILED"}, {kRefuses, "REPLACE_DSN_FAILED"}, false, "holder closed", false, false, false},
    {"set-aside DSN a folder", kSetAsideName, {kRefuses, "REPLACE_DSN_FAILED"}, {kRefuses, "REPLACE_DSN_FAILED"}, false, "", false, false, false},
    {"set-aside DSN names no driver", kSetAsideName, {kCompletesOrRefuses, "REPLACE_DSN_FAILED"}, {kCompletesOrRefuses, "REPLACE_DSN_FAILED"}, false, "", false, false, false},
    {"set-aside DSN UTF-16", kSetAsideName, {kCompletesOrRefuses, "REPLACE_DSN_FAILED"}, {kCompletesOrRefuses, "REPLACE_DSN_FAILED"}, false, "", false, false, false},
    // The incoming name: forward, absent until the creation writes it; a
    // revert's is the Access DSN file set aside by the migration.
    {"incoming DSN absent", kIncomingName, kSame, {kRefuses, "ACCESS_DSN_UNREADABLE"}, false, "", false, false, true},
    {"incoming DSN present", kIncomingName, kComplete, kSame, false, "", false, false, false},
    {"incoming DSN read-only", kIncomingName, {kCompletesOrRefuses, "CREATE_FAILED"}, kComplete, false, "", true, false, false},
    {"incoming DSN held open", kIncomingName, {kRefuses, "CREATE_FAILED REPLACE_DSN_FAILED"}, {kRefuses, "REPLACE_DSN_FAILED"}, false, "holder closed", true, false, false},
    {"incoming DSN held open, delete shared", kIncomingName, {kRefuses, "CREATE_FAILED REPLACE_DSN_FAILED"}, kComplete, false, "holder closed", true, false, false},
    {"incoming DSN read-only and held open", kIncomingName, {kRefuses, "CREATE_FAILED REPLACE_DSN_FAILED"}, {kRefuses, "REPLACE_DSN_FAILED"}, false, "holder closed", false, false, false},
    {"incoming DSN a folder", kIncomingName, {kRefuses, "CREATE_FAILED"}, {kRefuses, "ACCESS_DSN_UNREADABLE"}, false, "", false, false, false},
    {"incoming DSN names no driver", kIncomingName, kComplete, {kRefuses, "CONFIG_FAILED"}, false, "", false, false, false},
    {"incoming DSN UTF-16", kIncomingName, kComplete, {kCompletesOrRefuses, "CONFIG_FAILED"}, false, "", false, false, false},
    // The database on the instance.
    {"database present", kNoDsn, kComplete, kSame, false, "", false, false, false},
    {"database absent", kNoDsn, kComplete, kComplete, false, "", false, false, false},
    // The service.
    {"service stopped before the run", kNoDsn, kComplete, kComplete, false, "", false, false, false},
    {"stop reported late", kNoDsn, kComplete, kComplete, false, "", true, true, false},
    {"stop pending for 40 polls", kNoDsn, kComplete, kComplete, false, "", false, false, false},
    {"stop ends the process in its handler", kNoDsn, kComplete, kComplete, false, "", false, false, false},
    {"stop refused", kNoDsn, {kRefuses, "STOP_FAILED"}, {kRefuses, "STOP_FAILED"}, false, "service mended", false, false, false},
    {"start refused", kNoDsn, {kRefuses, "START_FAILED"}, {kRefuses, "START_FAILED"}, true, "service mended", false, false, false},
    {"start never settles", kNoDsn, {kRefuses, "START_FAILED"}, {kRefuses, "START_FAILED"}, true, "service mended", false, false, false},
    {"service stops by itself", kNoDsn, {kCompletesOrRefuses, "START_FAILED"}, {kCompletesOrRefuses, "START_FAILED"}, true, "service mended", false, false, false},
    // The stored credentials (a pair given on the command line takes their place).
    {"stored credentials none", kNoDsn, kComplete, kComplete, false, "", false, false, false},
    {"stored credentials ASCII", kNoDsn, kComplete, kComplete, false, "", false, false, false},
    {"stored password outside the ANSI code page", kNoDsn, {kRefuses, "CREDENTIALS_UNUSABLE"}, {kRefuses, "CREDENTIALS_UNUSABLE"}, false, "", false, false, true},
    {"stored password with a blank", kNoDsn, {kRefuses, "CREDENTIALS_UNUSABLE"}, {kRefuses, "CREDENTIALS_UNUSABLE"}, false, "", false, false, false},
    {"stored password with a quote", kNoDsn, {kRefuses, "CREDENTIALS_UNUSABLE"}, {kRefuses, "CREDENTIALS_UNUSABLE"}, false, "", false, false, false},
    // Where the run log can go.
    {"exe folder not writable", kNoDsn, kComplete, kComplete, false, "", false, false, false},
    {"TEMP not writable", kNoDsn, kComplete, kComplete, false, "", false, false, false},
    {"exe folder and TEMP not writable", kNoDsn, kComplete, kComplete, false, "", false, false, false},
    {"run log at its bound", kNoDsn, kComplete, kComplete, false, "", false, false, false},
    // Machines that stop a run before its first change, with boxes the fault
    // sweep's kinds never show.
    {"MSDE instance absent", kNoDsn, {kRefuses, "INSTANCE_MISSING"}, kComplete, false, "", false, false, true},
    {"MSDE instance cannot start", kNoDsn, {kRefuses, "MSDE_CANNOT_START"}, kComplete, false, "", false, false, true},
    {"too many MSDE instances", kNoDsn, {kRefuses, "TOO_MANY_INSTANCES"}, kComplete, false, "", false, false, true},
    {"product not on Access", kNoDsn, {kRefuses, "NOT_ACCESS"}, kSame, false, "", false, false, true},
    {"product not on MSDE", kNoDsn, kSame, {kRefuses, "NOT_MSDE"}, false, "", false, false, true},
    {"no active DSN value", kNoDsn, {kRefuses, "NO_ACTIVE_DSN"}, {kRefuses, "NO_ACTIVE_DSN"}, false, "", false, false, true},
    {"support library missing", kNoDsn, {kRefuses, "SUPPORT_LIBRARY"}, {kRefuses, "SUPPORT_LIBRARY"}, false, "", false, false, true},
};

bool Named(const MachineState& state, const char* name) { return strcmp(state.name, name) == 0; }
bool Ends(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Where each state's model of Windows comes from, and where Wine differs:
// the table in docs/reliability.md is made from these (via the figures).
const char* SourceOf(const MachineState& state) {
    std::string name = state.name;
    if (Ends(name, " absent") && state.role != kNoDsn)
        return "GetFileAttributesA, MoveFileExA: ERROR_FILE_NOT_FOUND. Wine the same";
    if (Ends(name, " present") && state.role != kNoDsn)
        return "a copy an earlier run left; the swap deletes it first (DeleteFileA). Wine the same";
    if (Ends(name, " read-only and held open"))
        return "the read-only and held-open rows at once: the holder decides (a sharing violation). Wine refuses the holder, replaces the read-only file";
    if (Ends(name, " read-only"))
        return "DeleteFileA: a read-only file fails with ERROR_ACCESS_DENIED; MoveFileExA with MOVEFILE_REPLACE_EXISTING "
               "onto one fails the same way (measured on the issue); a rename keeps the attribute. Wine replaces it";
    if (Ends(name, " held open"))
        return "CreateFileA, dwShareMode: without FILE_SHARE_DELETE a delete or rename of the file fails with "
               "ERROR_SHARING_VIOLATION while the handle is open. Wine the same (measured with the Win32 backend)";
    if (Ends(name, ", delete shared"))
        return "CreateFileA, dwShareMode: FILE_SHARE_DELETE lets other processes delete or rename it. Wine the same";
    if (Ends(name, " a folder"))
        return "DeleteFileA fails on a directory (RemoveDirectory removes one); MoveFileExA cannot replace one "
               "(ERROR_ACCESS_DENIED). Wine the same";
    if (Ends(name, " names no driver"))
        return "a file DSN without DRIVER: the product's reader (STORECTL, the testbed's stand-in) refuses it";
    if (Ends(name, " UTF-16"))
        return "GetPrivateProfileStringA reads a file with the UTF-16LE byte-order mark as Unicode (measured, "
               "conformance profile/utf16le_with_bom); the STORECTL stand-in reads ANSI only";
    if (Contains(name, "database"))
        return "CheckSQLDatabaseExists of the support library (testbed stand-in); the question before an overwrite";
    if (Named(state, "service stopped before the run"))
        return "ControlService: ERROR_SERVICE_NOT_ACTIVE for a stopped service. Wine the same";
    if (Named(state, "stop reported late"))
        return "measured under Wine (a handler that reports STOPPED 1.5 s after it returned); Microsoft's "
               "'Stopping a Service' sample polls until stopped";
    if (Named(state, "stop pending for 40 polls"))
        return "SERVICE_STATUS: dwCheckPoint advances while a lengthy stop goes on ('Stopping a Service')";
    if (Named(state, "stop ends the process in its handler"))
        return "measured under Wine: ControlService fails, the manager still reports RUNNING once, then STOPPED";
    if (Named(state, "stop refused"))
        return "ControlService: ERROR_SERVICE_CANNOT_ACCEPT_CTRL, ERROR_ACCESS_DENIED. Wine the same";
    if (Named(state, "start refused"))
        return "StartServiceA: ERROR_SERVICE_DISABLED, ERROR_ACCESS_DENIED. Wine the same";
    if (Named(state, "start never settles"))
        return "SERVICE_STATUS: a check point that stops advancing past the wait hint ('Starting a Service' gives up)";
    if (Named(state, "service stops by itself"))
        return "QueryServiceStatus reports SERVICE_STOPPED once the service's process has ended (a crash)";
    if (Contains(name, "stored "))
        return "WideCharToMultiByte (CP_ACP, WC_NO_BEST_FIT_CHARS, lpUsedDefaultChar); the C runtime's argv rules: "
               "a blank ends an argument, a quote toggles quoting";
    if (Contains(name, "writable"))
        return "CreateFileA: ERROR_ACCESS_DENIED in a folder whose ACL lets the user only read; GetTempPathA does not "
               "check its folder. Wine: no ACLs, not held";
    if (Named(state, "run log at its bound")) return "the run log's own bound (1 MiB, trimmed to 768 KiB)";
    if (Contains(name, "MSDE instance"))
        return "CheckInstanceName of the support library (testbed stand-in)";
    if (Contains(name, "product not on")) return "RegQueryValueExA of DatabaseDriver";
    if (Named(state, "no active DSN value")) return "RegQueryValueExA: ERROR_FILE_NOT_FOUND";
    if (Named(state, "support library missing")) return "LoadLibraryA: ERROR_MOD_NOT_FOUND";
    return "";
}

const char kHeldOpen[] = "held-open";
const char kReadOnlyFolders[] = "read-only";
const char kServiceFolder[] = "services/TARNService/";
const char kProgramFolder[] = "drive_c/Storeshift";
const char kTempFolder[] = "drive_c/Documents and Settings/Administrator/Local Settings/Temp";
const char kTempLog[] = "drive_c/Documents and Settings/Administrator/Local Settings/Temp/Storeshift.log";
const char kDatabasesList[] = "drive_c/ProgramData/Vantrel/Testbed/msde-databases.txt";
const char kInstancesList[] = "drive_c/ProgramData/Vantrel/Testbed/msde-instances.txt";
const char kActiveValue[] = "registry/HKLM/SOFTWARE/Vantrel/TARN/DataSourceName";
const char kSupportLibrary[] = "drive_c/Program Files/Vantrel/TARN/OrloConfigSupport.dll";
const char kMsdeLog[] = "drive_c/Program Files/Vantrel/TARN/LS20.ldf";

// A REG_SZ as the A function returns it: the text and its NUL.
std::string RegSz(const std::string& text) { return text + std::string(1, '\0'); }

void AppendLine(const std::string& path, const std::string& line) {
    WriteFile(path, ReadFileOr(path, "") + line + "\r\n");
}

std::string WithoutDriver(const std::string& dsn) {
    std::string out;
    std::istringstream in(dsn);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("DRIVER=", 0) != 0) out += line + "\n";
    return out;
}

// UTF-16LE with its byte-order mark; the DSN texts are ASCII.
std::string Utf16(const std::string& ascii) {
    std::string out = "\xFF\xFE";
    for (char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

void SetReadOnly(const std::string& path, bool readOnly) {
    struct stat status;
    if (stat(path.c_str(), &status) != 0) return;
    chmod(path.c_str(), readOnly ? (status.st_mode & ~S_IWUSR) : (status.st_mode | S_IWUSR));
}

// How each DSN file stands: "absent", "folder", or "file" and whether it is
// read-only; a file also by its bytes, so that a renamed file is followed.
struct DsnStanding {
    std::string kind;
    bool readOnly = false;
    std::string bytes;
};

std::map<std::string, DsnStanding> DsnStandings(const std::string& machine) {
    std::map<std::string, DsnStanding> standings;
    for (const char* name : {kActiveDsn, kAccessDsn, kMsdeDsn}) {
        DsnStanding standing;
        struct stat status;
        std::string path = machine + "/" + name;
        if (stat(path.c_str(), &status) != 0) {
            standing.kind = "absent";
        } else if (S_ISDIR(status.st_mode)) {
            standing.kind = "folder";
        } else {
            standing.kind = "file";
            standing.readOnly = (status.st_mode & S_IWUSR) == 0;
            standing.bytes = ReadFileOr(path, "");
        }
        standings[name] = standing;
    }
    return standings;
}

class StateSweep : public Sweep {
protected:
    void SetUp() override {
        Sweep::SetUp();
        if (HasFatalFailure()) return;
        kindBase = base;
        kindAccessDsn = accessDsn;
        kindSecrets = secrets;
    }

    const Expectation& ExpectationOf(const MachineState& state) const {
        // A pair given on the command line takes the stored pair's place.
        if (GetParam().givenCredentials && ChangesCredentials(state)) return kComplete;
        return GetParam().revert ? state.revert : state.forward;
    }

    // The machine as an agreed overwrite leaves it: without LS20.
    static Snapshot WithoutTheDatabase(Snapshot snapshot) {
        snapshot.erase(kMsdeDatabase);
        snapshot.erase(kMsdeLog);
        std::string kept;
        std::istringstream in(snapshot[kDatabasesList]);
        for (std::string line; std::getline(in, line);)
            if (!Contains(line, "\tLS20\t")) kept += line + "\n";
        snapshot[kDatabasesList] = kept;
        return snapshot;
    }

    // Whether the state is the kind's own machine already.
    bool SameAsTheKind(const MachineState& state) const {
        const RunKind& kind = GetParam();
        if (ExpectationOf(state).expect == kNotThisKind) return true;
        if (Named(state, "database present")) return kind.existingDatabase;
        if (Named(state, "database absent")) return !kind.revert && !kind.existingDatabase;
        if (Named(state, "stored credentials none")) return !kind.credentials;
        if (Named(state, "stored credentials ASCII")) return kind.credentials;
        return false;
    }

    std::string AnswersFor(const MachineState& state) const {
        if (Named(state, "database present") && !GetParam().revert) return "OK\nYES\n";
        return Answers();
    }

    std::string StoredPassword(const MachineState& state) const {
        if (Named(state, "stored credentials ASCII")) return kStoredPassword;
        if (Named(state, "stored password outside the ANSI code page")) return "\xC5\x81\xC3\xB3\x64\xC5\xBA-9";  // Łódź-9
        if (Named(state, "stored password with a blank")) return "s3 cret";
        if (Named(state, "stored password with a quote")) return "s3\"cret";
        return "";
    }

    bool ChangesCredentials(const MachineState& state) const {
        return strncmp(state.name, "stored ", 7) == 0;
    }

    // The faults that stand for the state (a refusal), "" for none.
    std::string FaultsFor(const MachineState& state) const {
        if (Named(state, "stop refused")) return "OsStopService *\n";
        if (Named(state, "start refused")) return "OsStartService *\n";
        return "";
    }

    // Builds the state on a copy of the kind's machine, in folder.
    void ApplyState(const MachineState& state, const std::string& folder) {
        const RunKind& kind = GetParam();
        RemoveFolder(folder);
        CopyMachine(kindBase, folder);
        accessDsn = kindAccessDsn;
        secrets = kindSecrets;
        runLog = kRunLog;
        std::string name = state.name;
        if (state.role != kNoDsn) {
            std::string relative = DsnFileOf(state.role, kind.revert);
            std::string path = folder + "/" + relative;
            std::string windows = WindowsPath(relative);
            // A stray file at a name the machine has none: what an earlier
            // migration left there (a copy of the file that name holds).
            std::string present = ReadFileOr(path, "");
            if (present.empty()) present = relative == kAccessDsn ? accessDsn : msdeDsn;
            if (Ends(name, " absent")) {
                remove(path.c_str());
            } else if (Ends(name, " a folder")) {
                remove(path.c_str());
                fs::create_directory(path);
            } else if (Ends(name, " names no driver")) {
                WriteFile(path, WithoutDriver(present));
            } else if (Ends(name, " UTF-16")) {
                WriteFile(path, Utf16(present));
            } else {
                WriteFile(path, present);
            }
            if (Contains(name, "read-only")) SetReadOnly(path, true);
            if (Ends(name, " held open") || Ends(name, " read-only and held open"))
                AppendLine(folder + "/" + kHeldOpen, windows);
            if (Ends(name, ", delete shared")) AppendLine(folder + "/" + kHeldOpen, "share-delete " + windows);
            // The Access DSN file as this machine has it, followed by the invariants.
            std::string access = ReadFileOr(folder + "/" + (kind.revert ? kAccessDsn : kActiveDsn), "");
            if (!access.empty() && !fs::is_directory(folder + "/" + (kind.revert ? kAccessDsn : kActiveDsn)))
                accessDsn = access;
        } else if (Named(state, "database present")) {
            WriteFile(folder + "/" + kMsdeDatabase,
                      "[TARN data store]\r\nKind=MSDE\r\nInstance=VANTREL_LUMASET\r\nDatabase=LS20\r\n[Records]\r\n");
            WriteFile(folder + "/" + kMsdeLog, "[TARN data store log]\r\nInstance=VANTREL_LUMASET\r\nDatabase=LS20\r\n");
            AppendLine(folder + "/" + kDatabasesList, "VANTREL_LUMASET\tLS20\t" + WindowsPath(kMsdeDatabase) + "\t" +
                                                          WindowsPath(kMsdeLog));
        } else if (Named(state, "database absent")) {
            WriteFile(folder + "/" + kDatabasesList, "");
            remove((folder + "/" + kMsdeDatabase).c_str());
            remove((folder + "/" + kMsdeLog).c_str());
        } else if (Named(state, "service stopped before the run")) {
            WriteFile(folder + "/" + kServiceState, "stopped\n");
        } else if (Named(state, "stop reported late")) {
            WriteFile(folder + "/" + kServiceFolder + "stop-reports-late", "2\n");
        } else if (Named(state, "stop pending for 40 polls")) {
            WriteFile(folder + "/" + kServiceFolder + "stop-pending-polls", "40\n");
        } else if (Named(state, "stop ends the process in its handler")) {
            WriteFile(folder + "/" + kServiceFolder + "ends-in-stop", "");
        } else if (Named(state, "start never settles")) {
            WriteFile(folder + "/" + kServiceFolder + "hang", "start\n");
        } else if (Named(state, "service stops by itself")) {
            // From the query that would find the final start running on.
            int queries = 0;
            for (const std::string& call : trace)
                if (call == "OsQueryServiceStatus") ++queries;
            WriteFile(folder + "/" + kServiceFolder + "stops-by-itself", std::to_string(queries) + "\n");
        } else if (ChangesCredentials(state)) {
            std::string password = StoredPassword(state);
            const char* previous = getenv("STORESHIFT_MACHINE");
            std::string kept = previous != nullptr ? previous : "";
            setenv("STORESHIFT_MACHINE", folder.c_str(), 1);
            if (password.empty()) {
                TestbedForgetSecret("L$TarnDBUsername");
                TestbedForgetSecret("L$TarnDBPassword");
                WriteFile(folder + "/" + kUserValue, RegSz(""));
            } else {
                TestbedStoreSecret("L$TarnDBUsername", kStoredUser);
                TestbedStoreSecret("L$TarnDBPassword", password);
                WriteFile(folder + "/" + kUserValue, RegSz(kStoredUser));
            }
            if (previous != nullptr) setenv("STORESHIFT_MACHINE", kept.c_str(), 1);
            else unsetenv("STORESHIFT_MACHINE");
            secrets.clear();
            if (!password.empty()) secrets.push_back(password);
            if (kind.givenCredentials) secrets.push_back(kGivenPassword);
            NameSecretsToFind(folder, password, Arguments());
        } else if (Named(state, "exe folder not writable") || Named(state, "exe folder and TEMP not writable")) {
            fs::create_directories(folder + "/" + kProgramFolder);
            WriteFile(folder + "/program-folder", WindowsPath(kProgramFolder) + "\n");
            AppendLine(folder + "/" + kReadOnlyFolders, WindowsPath(kProgramFolder));
            runLog = kTempLog;
            if (Contains(name, "TEMP")) AppendLine(folder + "/" + kReadOnlyFolders, WindowsPath(kTempFolder));
        } else if (Named(state, "TEMP not writable")) {
            AppendLine(folder + "/" + kReadOnlyFolders, WindowsPath(kTempFolder));
        } else if (Named(state, "run log at its bound")) {
            // Earlier runs' sections up to just over the size the log keeps.
            std::string log;
            for (int section = 0; log.size() <= 1024 * 1024; ++section) {
                log += std::string(kSectionMark) + std::to_string(section) + " ===\r\n";
                for (int line = 0; line < 40; ++line) log += "  Check: an earlier run's line " + std::to_string(line) + "\r\n";
            }
            WriteFile(folder + "/" + kRunLog, log);
        } else if (Named(state, "MSDE instance absent")) {
            WriteFile(folder + "/" + kInstancesList, "");
        } else if (Named(state, "MSDE instance cannot start")) {
            WriteFile(folder + "/" + kInstancesList, "VANTREL_LUMASET cannot-start\n");
        } else if (Named(state, "too many MSDE instances")) {
            // The instance the product uses is not among them.
            std::string list;
            for (int i = 1; i <= 16; ++i) list += "OTHER" + std::string(i < 10 ? "0" : "") + std::to_string(i) + " usable\n";
            WriteFile(folder + "/" + kInstancesList, list);
        } else if (Named(state, "product not on Access")) {
            WriteFile(folder + "/" + kDriverValue, RegSz("C:\\Program Files\\Vantrel\\TARN\\TarnMsde.dll"));
        } else if (Named(state, "product not on MSDE")) {
            WriteFile(folder + "/" + kDriverValue, RegSz("C:\\Program Files\\Vantrel\\TARN\\TarnAccess.dll"));
        } else if (Named(state, "no active DSN value")) {
            remove((folder + "/" + kActiveValue).c_str());
        } else if (Named(state, "support library missing")) {
            remove((folder + "/" + kSupportLibrary).c_str());
        }
    }

    // Clears what the administrator clears before running again.
    std::string ClearObstacle(const MachineState& state, const std::string& machine) const {
        std::string cleared = state.cleared;
        if (cleared == "holder closed") remove((machine + "/" + kHeldOpen).c_str());
        if (cleared == "service mended") {
            for (const char* file : {"hang", "stops-by-itself"}) remove((machine + "/" + kServiceFolder + file).c_str());
            // A service the failed run could not start again is started by hand.
            WriteFile(machine + "/" + kServiceState, "running\n");
        }
        return cleared;
    }

    // The name of the last box shown, as the catalogue calls it ("" none).
    std::string LastBoxName(const std::string& machine) const {
        std::vector<Box> boxes = ReadBoxes(machine);
        if (boxes.empty()) return "";
        for (const char* name :
             {"SUPPORT_LIBRARY", "NO_ACTIVE_DSN", "NOT_ACCESS", "MSDE_CANNOT_START", "TOO_MANY_INSTANCES",
              "INSTANCE_MISSING", "DATABASE_EXISTS", "CREATE_FAILED", "MIGRATED", "STOP_FAILED", "MIGRATE_FAILED",
              "REPLACE_DSN_FAILED", "START_FAILED", "NOT_MSDE", "ACCESS_DSN_UNREADABLE", "REVERTED", "REVERT_WARNING",
              "ABORTED", "CONFIRM", "OVERWRITE_FAILED", "CONFIG_FAILED", "CREDENTIALS_UNUSABLE"})
            if (SameBox(boxes.back(), CatalogueBox(name), false)) return name;
        // A text with a name put into it: told by its caption.
        for (const char* name : {"INSTANCE_MISSING", "MSDE_CANNOT_START", "TOO_MANY_INSTANCES", "DATABASE_EXISTS",
                                 "OVERWRITE_FAILED", "CREATE_FAILED"})
            if (boxes.back().caption == CatalogueBox(name).caption) return name;
        return "(" + boxes.back().caption + ")";
    }

    // What a run ended as, for the figures and the table in the docs.
    std::string Ending(const Outcome& outcome) const {
        const std::string& console = outcome.result.console;
        if (!outcome.problems.empty()) return "VIOLATION";
        if (outcome.result.exitCode == 0) return "completed";
        std::string box = LastBoxName(outcome.machine);
        if (Contains(console, kRollbackFailed)) return box + ", Rollback failed.";
        if (Contains(console, kRollbackSucceeded)) return box + ", Rollback succeeded.";
        return box + ", nothing changed";
    }

    // The state's own rules, beyond the fault sweep's.
    void CheckState(const MachineState& state, const Expectation& expectation,
                    const std::map<std::string, DsnStanding>& before, Outcome* outcome) const {
        int code = outcome->result.exitCode;
        std::string box = LastBoxName(outcome->machine);
        if (code == 0 && expectation.expect == kRefuses)
            outcome->problems.push_back("completed where the machine must refuse it with " +
                                        std::string(expectation.boxes));
        if (code == kExitFailure && expectation.expect == kCompletes)
            outcome->problems.push_back("refused with " + box + " where the machine lets it complete");
        if (code == kExitFailure && expectation.expect != kCompletes) {
            bool allowed = false;
            std::istringstream names(expectation.boxes);
            for (std::string name; names >> name;) allowed = allowed || name == box;
            if (!allowed) outcome->problems.push_back("ended with the box " + box + ", not one of " + expectation.boxes);
        }
        if (Contains(outcome->result.console, kRollbackFailed) && !state.machineBlocksUndo)
            outcome->problems.push_back("\"Rollback failed.\" on a machine that makes no undo impossible");
        // Every DSN file keeps its attribute: restored, name by name; else
        // under whatever name it ends (followed by its bytes where no other
        // file had them).
        std::map<std::string, DsnStanding> after = DsnStandings(outcome->machine);
        bool restored = code == kExitFailure && outcome->restored;
        for (const auto& [name, now] : after) {
            const DsnStanding& then = before.at(name);
            if (restored) {
                // The new DSN file a forward run leaves at its own name.
                bool leftNew = !GetParam().revert && name == kMsdeDsn && then.kind == "absent" && now.bytes == msdeDsn;
                if (name == StrayThatMayGo(state)) continue;
                if (now.kind != then.kind && !leftNew)
                    outcome->problems.push_back(name + " was " + then.kind + ", is " + now.kind);
                else if (now.kind == "file" && then.kind == "file" && now.readOnly != then.readOnly)
                    outcome->problems.push_back(name + (now.readOnly ? " became" : " is no longer") + " read-only");
                continue;
            }
            if (now.kind != "file") continue;
            int sharing = 0;
            const DsnStanding* same = nullptr;
            std::string oldName;
            for (const auto& [beforeName, earlier] : before)
                if (earlier.kind == "file" && earlier.bytes == now.bytes) {
                    ++sharing;
                    same = &earlier;
                    oldName = beforeName;
                }
            if (sharing == 1 && same->readOnly != now.readOnly)
                outcome->problems.push_back(name + " is " + (now.readOnly ? "" : "not ") + "read-only; as " + oldName +
                                            " it was " + (same->readOnly ? "" : "not"));
        }
    }

    // Whether a run without faults completes on the state: the sweeps over
    // it start from that run. A state it does not complete on fails the
    // test, naming it, and the other states are still swept.
    bool CleanRunCompletes(const MachineState& state, const std::string& machine) const {
        std::string probe = root + "/probe";
        RemoveFolder(probe);
        CopyMachine(machine, probe);
        WriteFile(probe + "/messagebox.answers", AnswersFor(state));
        RunResult result = RunStoreshift(probe, Arguments());
        RemoveFolder(probe);
        if (result.exitCode == 0) return true;
        ADD_FAILURE() << GetParam().name << ", state \"" << state.name
                      << "\": a run without faults does not complete, so it is not swept:\n"
                      << result.console;
        return false;
    }

    // The stray file the swap deletes on purpose (a copy left at the
    // set-aside name by an earlier run) or a forward creation clears away
    // (at the incoming name): its loss is no change to undo. A folder
    // cannot go that way, nor a file another process holds open without
    // delete sharing.
    std::string StrayThatMayGo(const MachineState& state) const {
        if (Ends(state.name, " a folder") || Ends(state.name, " absent") || Ends(state.name, " held open")) return "";
        if (state.role == kSetAsideName) return DsnFileOf(kSetAsideName, GetParam().revert);
        if (state.role == kIncomingName && !GetParam().revert) return kMsdeDsn;
        return "";
    }

    // A state that refuses the run (a DSN file held open without delete
    // sharing): each call of that refused run failed in turn. Whatever
    // fails, the machine ends as it was, or the console says "Rollback
    // failed." (the fault may make an undo impossible); the DSN files keep
    // their attributes.
    void FailEachCallOfARefusedRun(const MachineState& state, const std::string& machine, size_t stride,
                                   Tally* tally, int* reported, int* number) {
        const RunKind& kind = GetParam();
        std::string probe = root + "/probe";
        RemoveFolder(probe);
        CopyMachine(machine, probe);
        WriteFile(probe + "/faults", "trace\n");
        WriteFile(probe + "/messagebox.answers", AnswersFor(state));
        RunResult refused = RunStoreshift(probe, Arguments());
        std::vector<std::string> calls = ReadLines(probe + "/seam-calls.log");
        RemoveFolder(probe);
        EXPECT_EQ(refused.exitCode, kExitFailure) << state.name << "\n" << refused.console;
        Snapshot before = TakeSnapshot(machine);
        std::map<std::string, DsnStanding> standings = DsnStandings(machine);
        MachineState judged = state;
        judged.machineBlocksUndo = true;
        Expectation any = {kCompletesOrRefuses, ""};
        afterDeletion = WithoutTheDatabase(before);
        for (size_t call = 1 + *number % stride; call <= calls.size(); call += stride) {
            Row row;
            row.faults = "* " + std::to_string(call) + "\n";
            row.failsAClose = IsClose(RoutineOfCall(calls[call - 1]));
            row.faultsTheLog = OnlyTheLogCalls(calls[call - 1]);
            row.mayLeaveNewDsn = !kind.revert;
            row.strayMayGo = StrayThatMayGo(state);
            row.mayHaveDeletedExisting = kind.existingDatabase;
            Outcome outcome = RunRow(machine, before, row, AnswersFor(state), Arguments(), kind.revert, false, ++*number);
            size_t mine = outcome.problems.size();
            CheckState(judged, any, standings, &outcome);
            outcome.problems.erase(std::remove_if(outcome.problems.begin() + mine, outcome.problems.end(),
                                                  [](const std::string& p) { return Contains(p, "not one of"); }),
                                   outcome.problems.end());
            Count(outcome, tally);
            Report(std::string("state \"") + state.name + "\" (refused), call " + std::to_string(call) + " (" +
                       calls[call - 1] + ") fails",
                   row, outcome, reported);
            RemoveFolder(outcome.machine);
        }
    }

    void Figure(const std::string& line) const {
        const char* figures = getenv("STORESHIFT_SWEEP_FIGURES");
        if (figures == nullptr || figures[0] == '\0') return;
        FILE* out = fopen(figures, "a");
        if (out == nullptr) return;
        fputs(line.c_str(), out);
        fclose(out);
    }

    std::string kindBase;
    std::string kindAccessDsn;
    std::vector<std::string> kindSecrets;
};

// Each state once, then the same command again on what it left.
TEST_P(StateSweep, EachStateThenRunAgain) {
    const RunKind& kind = GetParam();
    Tally first;
    Tally second;
    int reported = 0;
    int number = 0;
    for (const MachineState& state : kStates) {
        if (SameAsTheKind(state)) continue;
        std::string machine = root + "/state";
        ApplyState(state, machine);
        const Expectation& expectation = ExpectationOf(state);
        Snapshot before = TakeSnapshot(machine);
        std::map<std::string, DsnStanding> standings = DsnStandings(machine);
        Row row;
        row.faults = FaultsFor(state);
        row.mayLeaveNewDsn = !kind.revert;
        row.activeMayBeMissing = standings.at(kActiveDsn).kind != "file";
        row.strayMayGo = StrayThatMayGo(state);
        row.faultsTheLog = Named(state, "exe folder and TEMP not writable");
        row.mayHaveDeletedExisting = kind.existingDatabase || Named(state, "database present");
        // An agreed overwrite deletes the database for good: judged against
        // the machine without it.
        if (row.mayHaveDeletedExisting) afterDeletion = WithoutTheDatabase(before);
        Outcome outcome = RunRow(machine, before, row, AnswersFor(state), Arguments(), kind.revert, false, ++number);
        CheckState(state, expectation, standings, &outcome);
        Count(outcome, &first);
        Report(std::string("state \"") + state.name + "\"", row, outcome, &reported);
        std::string firstEnding = Ending(outcome);
        std::string firstBox = LastBoxName(outcome.machine);
        bool firstRestored = outcome.result.exitCode == kExitFailure && outcome.restored &&
                             !Contains(outcome.result.console, kRollbackFailed);

        // The next run on what it left.
        std::string left = root + "/left";
        RemoveFolder(left);
        CopyMachine(outcome.machine, left);
        RemoveFolder(outcome.machine);
        ForgetRunFiles(left);
        Snapshot uncleared = TakeSnapshot(left);
        std::string cleared = ClearObstacle(state, left);
        Snapshot leftSnapshot = TakeSnapshot(left);
        // A journal that still owes undos is undone first by the next run:
        // from there the machine is as the first run found it, the
        // obstacle cleared as here.
        Snapshot earlier = before;
        for (const auto& file : uncleared)
            if (!leftSnapshot.count(file.first)) earlier.erase(file.first);
        for (const auto& file : leftSnapshot)
            if (file.first != kJournal && (!uncleared.count(file.first) || uncleared.at(file.first) != file.second))
                earlier[file.first] = file.second;
        std::map<std::string, DsnStanding> leftStandings = DsnStandings(left);
        Row again;
        again.faults = cleared.empty() ? FaultsFor(state) : "";
        again.mayLeaveNewDsn = !kind.revert;
        again.activeMayBeMissing = leftStandings.at(kActiveDsn).kind != "file";
        again.faultsTheLog = row.faultsTheLog;
        again.mayHaveDeletedExisting = !kind.revert;
        afterDeletion = WithoutTheDatabase(leftSnapshot);
        if (leftSnapshot.count(kJournal)) {
            again.earlierStart = &earlier;
            afterDeletion = WithoutTheDatabase(earlier);
        }
        // An administrator agrees to overwrite a database an earlier run left.
        std::string nextAnswers = kind.revert ? Answers() : "OK\nYES\n";
        Outcome next = RunRow(left, leftSnapshot, again, nextAnswers, Arguments(), kind.revert, false, ++number);
        if (next.result.exitCode == kExitFailure) {
            std::string box = LastBoxName(next.machine);
            if (box.empty() || box == "ABORTED")
                next.problems.push_back("the next run refused without its box");
            // Refused for the state that is still there: as the first run was.
            if (firstRestored && cleared.empty() && box != firstBox)
                next.problems.push_back("the next run on the same state ended with " + box + ", the first with " +
                                        firstBox + ": something the first run left blocks it");
            if (firstRestored && !cleared.empty())
                next.problems.push_back("the obstacle cleared (" + cleared + "), the next run still refused with " +
                                        box + ": something the first run left blocks it");
            if (Contains(next.result.console, kRollbackFailed) && !(state.machineBlocksUndo && cleared.empty()))
                next.problems.push_back("\"Rollback failed.\" in the next run");
        }
        Count(next, &second);
        Report(std::string("state \"") + state.name + "\", the next run" +
                   (cleared.empty() ? "" : " (" + cleared + ")"),
               again, next, &reported);
        Figure(std::string("state\t") + kind.name + "\t" + state.name + "\t" + firstEnding + "\t" +
               (cleared.empty() ? "" : cleared + ": ") + Ending(next) + "\t" + SourceOf(state) + "\n");
        RemoveFolder(next.machine);
        RemoveFolder(left);
        RemoveFolder(machine);
    }
    Figures("each machine state", first);
    Figures("the next run on what each state left", second);
}

// The states that change which calls a run makes, each call of the state's
// clean run failed (every kStateFaultStride-th, each state from another
// offset, so that the kinds together meet every call).

TEST_P(StateSweep, FailEachCallOnTheStates) {
    const RunKind& kind = GetParam();
    size_t stride = Stride() > kStateFaultStride ? Stride() : kStateFaultStride;
    Tally tally;
    int reported = 0;
    int number = 0;
    for (const MachineState& state : kStates) {
        if (!state.faultEachCall || SameAsTheKind(state)) continue;
        std::string machine = root + "/faulted-state";
        ApplyState(state, machine);
        if (ExpectationOf(state).expect == kRefuses) {
            FailEachCallOfARefusedRun(state, machine, stride, &tally, &reported, &number);
            RemoveFolder(machine);
            continue;
        }
        if (!CleanRunCompletes(state, machine)) continue;
        base = machine;
        PrepareRuns();
        if (HasFatalFailure()) break;
        std::map<std::string, DsnStanding> standings = DsnStandings(machine);
        for (size_t call = 1 + number % stride; call <= trace.size(); call += stride) {
            // Sleep and GetTickCount cannot fail on Windows. The sandbox's
            // failed tick count (0) stands for a wait of many seconds, which
            // on the late stop is a service answering after the wait gave
            // up on it: a machine of its own, not a failed call.
            const std::string routine = RoutineOfCall(trace[call - 1]);
            if (routine == "OsTickCount" || routine == "OsSleep") continue;
            Row row;
            row.faults = "* " + std::to_string(call) + "\n";
            row.failsAClose = IsClose(RoutineOfCall(trace[call - 1]));
            row.mayLeaveNewDsn = !kind.revert && static_cast<int>(call) <= incomingMoveCall;
            row.faultsTheLog = OnlyTheLogCalls(trace[call - 1]);
            row.call = static_cast<int>(call);
            row.mayHaveDeletedExisting = PastTheDeletion(row.call);
            row.strayMayGo = StrayThatMayGo(state);
            Outcome outcome = RunRow(base, initial, row, Answers(), Arguments(), kind.revert, true, ++number);
            // The state lets a clean run complete: a failure may stop it, and
            // no undo may fail on it.
            Expectation any = {kCompletesOrRefuses, ""};
            MachineState judged = state;
            judged.machineBlocksUndo = true;  // the fault itself may make an undo impossible
            std::vector<std::string> before = outcome.problems;
            CheckState(judged, any, standings, &outcome);
            // Only the attribute rules apply here: the box is the fault sweep's.
            outcome.problems.erase(std::remove_if(outcome.problems.begin() + before.size(), outcome.problems.end(),
                                                  [](const std::string& p) { return Contains(p, "not one of"); }),
                                   outcome.problems.end());
            Count(outcome, &tally);
            Report(std::string("state \"") + state.name + "\", call " + std::to_string(call) + " (" +
                       trace[call - 1] + ") fails",
                   row, outcome, &reported);
            RemoveFolder(outcome.machine);
        }
        RemoveFolder(machine);
    }
    base = kindBase;
    Figures("each call fails on the states that change the calls", tally);
}

// A late-reporting stop and an interrupt, which meet in the stop: an
// interrupt at each call of the stop step.
TEST_P(StateSweep, InterruptTheLateStopAtEachCall) {
    const RunKind& kind = GetParam();
    Tally tally;
    int reported = 0;
    int number = 0;
    for (const MachineState& state : kStates) {
        if (!state.interruptTheStop) continue;
        std::string machine = root + "/interrupted-state";
        ApplyState(state, machine);
        if (!CleanRunCompletes(state, machine)) continue;
        base = machine;
        PrepareRuns();
        if (HasFatalFailure()) break;
        for (size_t call = 1; call <= trace.size(); ++call) {
            if (strcmp((*steps)[stepOf[call - 1]].name, "stop the service") != 0) continue;
            Row row = StopRow(kInterrupt, static_cast<int>(call), false);
            Outcome outcome = RunRow(base, initial, row, Answers(), Arguments(), kind.revert, true, ++number);
            Count(outcome, &tally);
            Report(std::string("state \"") + state.name + "\", interrupt at call " + std::to_string(call) + " (" +
                       trace[call - 1] + ")",
                   row, outcome, &reported);
            RemoveFolder(outcome.machine);
        }
        RemoveFolder(machine);
    }
    base = kindBase;
    EXPECT_GT(tally.runs, 0);
    Figures("interrupt at each call of a late-reporting stop", tally);
}

// The console closed at each call of a run on the states whose boxes the
// fault sweep's close rows never meet: no box once it began to close.
TEST_P(StateSweep, CloseAtEachCallOnTheRefusingStates) {
    const RunKind& kind = GetParam();
    Tally tally;
    int reported = 0;
    int number = 0;
    for (const MachineState& state : kStates) {
        if (!state.closeEachCall || SameAsTheKind(state) || ExpectationOf(state).expect != kRefuses) continue;
        std::string machine = root + "/closed-state";
        ApplyState(state, machine);
        Snapshot before = TakeSnapshot(machine);
        std::map<std::string, DsnStanding> standings = DsnStandings(machine);
        std::string traced = root + "/closed-trace";
        RemoveFolder(traced);
        CopyMachine(machine, traced);
        WriteFile(traced + "/faults", "trace\n");
        WriteFile(traced + "/messagebox.answers", AnswersFor(state));
        RunResult plain = RunStoreshift(traced, Arguments());
        EXPECT_EQ(plain.exitCode, kExitFailure) << state.name << "\n" << plain.console;
        std::vector<std::string> stateTrace = ReadLines(traced + "/seam-calls.log");
        RemoveFolder(traced);
        afterDeletion = WithoutTheDatabase(before);
        std::vector<std::string> kindTrace = trace;
        trace = stateTrace;
        lateTrace.clear();
        for (size_t call = 1; call <= stateTrace.size(); ++call) {
            Row row;
            row.faults = StopFaults(kClose, static_cast<int>(call));
            row.interrupted = true;
            row.mayExitZero = false;
            row.mayLeaveNewDsn = !kind.revert;
            row.activeMayBeMissing = standings.at(kActiveDsn).kind != "file";
            row.closeCall = static_cast<int>(call);
            row.mayHaveDeletedExisting = kind.existingDatabase;
            row.machineRefuses = true;
            Outcome outcome = RunRow(machine, before, row, AnswersFor(state), Arguments(), kind.revert, false, ++number);
            Count(outcome, &tally);
            Report(std::string("state \"") + state.name + "\", console closed at call " + std::to_string(call) +
                       " (" + stateTrace[call - 1] + ")",
                   row, outcome, &reported);
            RemoveFolder(outcome.machine);
        }
        trace = kindTrace;
        RemoveFolder(machine);
    }
    EXPECT_GT(tally.runs, 0);
    Figures("console closed at each call on the refusing states", tally);
}

INSTANTIATE_TEST_SUITE_P(Kinds, StateSweep, testing::ValuesIn(kKinds),
                         [](const testing::TestParamInfo<RunKind>& kind) { return std::string(kind.param.name); });

}  // namespace
