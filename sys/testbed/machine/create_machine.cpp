// Builds a fresh simulated machine with the product installed on Access, the
// layout of docs/architecture.md ("The sandbox machine") and docs/testbed.md.
// Everything the stand-ins themselves read is written through the testbed
// seam, so that create and the stand-ins can never disagree on where a file
// lies; only what the sandbox backend alone reads (the search path, the
// service, real time) is written as machine files directly.
#include "testbed_machine.h"

#include <dirent.h>
#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/data_file.h"
#include "common/dsn_file.h"
#include "common/msde_server.h"
#include "common/secrets.h"
#include "common/state_folder.h"
#include "common/testbed_os.h"
#include "machine.h"
#include "posix/host_files.h"

#ifndef TESTBED_BIN_DIR
#define TESTBED_BIN_DIR ""
#endif

namespace {

// The paths below are made by joining adjacent string literals, so TESTBED_PRODUCT_FOLDER has to
// remain a literal.
const char kProductFolder[] = TESTBED_PRODUCT_FOLDER;
const char kActiveDsn[] = TESTBED_PRODUCT_FOLDER "\\TARN.dsn";
// On a machine built as already migrated, the DSN text for Access is stored under this name while
// the active DSN names the MSDE database.
const char kAccessDsnAside[] = TESTBED_PRODUCT_FOLDER "\\TARN-access.dsn";
const char kMsdeDsnAside[] = TESTBED_PRODUCT_FOLDER "\\TARN-msde.dsn";
const char kAccessDatabase[] = TESTBED_PRODUCT_FOLDER "\\TARN.mdb";
const char kAccessDriver[] = TESTBED_PRODUCT_FOLDER "\\TarnAccess.dll";
const char kMsdeDriver[] = TESTBED_PRODUCT_FOLDER "\\TarnMsde.dll";
const char kSearchPath[] = "C:\\Windows\\System32;C:\\Windows;" TESTBED_PRODUCT_FOLDER;
// A path relative to the machine, not a Windows path. WriteService appends file names to it
// directly, so the slash at the end is needed.
const char kServiceFolder[] = "services/TARNService/";
// The administrator's temporary folder, as Windows 2000 and XP name it.
const char kTempFolder[] = "C:\\Documents and Settings\\Administrator\\Local Settings\\Temp";

// The stand-ins' logs and scripts, removed when a machine is built anew.
const char* const kStandInFiles[] = {"support-calls.log",   "support-results.txt", "storectl-runs.log",
                                     "storectl-exits.txt",  "storectl-command-lines.log",
                                     TESTBED_INSTANCES_FILE, TESTBED_DATABASES_FILE, TESTBED_HOST_CACHE_FILE};

// What a run or a test leaves in the machine itself, beside the stand-ins'
// state: the sandbox's scripts and logs, the service's behaviour, the DSN
// files a run sets aside. A rebuild with --force removes them, so that the
// machine it makes behaves like a fresh one.
const char* const kMachineLeftovers[] = {
    "realtime", "faults", "held-open", "delete-pending", "read-only", "cwd", "messagebox.answers", "messagebox.log", "processes.log",
    "handle-leaks.log", "services/TARNService/stop-pending-polls", "services/TARNService/start-pending-polls",
    "services/TARNService/stop-settles", "services/TARNService/start-settles", "services/TARNService/hang",
    "services/TARNService/wait-hint", "services/TARNService/exit-code", "services/TARNService/ends-in-stop",
    "services/TARNService/stop-reports-late", "services/TARNService/stops-by-itself",
    "services/TARNService/stop-refused", "services/TARNService/start-refused",
    "services/TARNService/stop-unreported"};

// The listed names are relative machine paths, mapped to the host and unlinked there; the two DSN
// files have Windows paths and go through the testbed. Results are ignored, because on many
// machines most of these files were never made.
void RemoveMachineLeftovers() {
    for (const char* relative : kMachineLeftovers) {
        char host[MACHINE_HOST_PATH];
        if (MachineFilePath(relative, host, sizeof host)) unlink(host);
    }
    TestbedDeleteFile(kAccessDsnAside);
    TestbedDeleteFile(kMsdeDsnAside);
}

// A few hosts the product manages, enough to see that a copy is whole.
const std::vector<std::string> kSampleRecords = {
    "Host=WS-0001;Address=10.20.0.11;Agent=4.2;Group=Front office",
    "Host=WS-0002;Address=10.20.0.12;Agent=4.2;Group=Front office",
    "Host=SRV-FILES;Address=10.20.0.5;Agent=4.1;Group=Servers",
    "Host=LAPTOP-17;Address=10.20.3.17;Agent=4.0;Group=Mobile",
};

// Points STORESHIFT_MACHINE at the machine being built for as long as it
// lives, then puts the caller's value back.
struct MachineVariable {
    // The old value is copied before setenv, which may invalidate the pointer getenv returned. The
    // environment belongs to the whole process, so no other thread should use it while this object
    // lives.
    explicit MachineVariable(const std::string& folder) {
        const char* previous = getenv(MACHINE_ENVIRONMENT_VARIABLE);
        // Kept apart from the text so that a variable set to nothing is restored as set, while one
        // that did not exist is removed again.
        hadPrevious = previous != nullptr;
        if (previous) previousValue = previous;
        setenv(MACHINE_ENVIRONMENT_VARIABLE, folder.c_str(), 1);
    }
    // Runs on each return from TestbedCreateMachine once the object exists, so a failed build
    // restores the variable too.
    ~MachineVariable() {
        if (hadPrevious)
            setenv(MACHINE_ENVIRONMENT_VARIABLE, previousValue.c_str(), 1);
        else
            unsetenv(MACHINE_ENVIRONMENT_VARIABLE);
    }
    bool hadPrevious = false;
    std::string previousValue;
};

// Returns false so that a failing step can store its reason and leave in one statement. In
// TestbedCreateMachine, which returns int, that false becomes 0.
bool Fail(std::string* error, const std::string& why) {
    *error = why;
    return false;
}

// Makes each parent in turn: "/a/b" gives "/a" and then "/a/b". Starting at 1 keeps a leading
// slash from producing an empty path, and a folder that exists already is no error.
bool MakeHostFolders(const std::string& folder) {
    for (size_t i = 1; i <= folder.size(); ++i) {
        if (i < folder.size() && folder[i] != '/') continue;
        if (mkdir(folder.substr(0, i).c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
    // mkdir also reports EEXIST for a plain file of that name, so the end result is checked to be
    // a folder.
    struct stat info;
    return stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// A folder that cannot be listed counts as not empty, so that TestbedCreateMachine refuses it
// instead of building over unknown contents.
bool FolderIsEmpty(const std::string& folder) {
    DIR* listing = opendir(folder.c_str());
    if (!listing) return false;
    bool empty = true;
    struct dirent* entry;
    // empty is tested before readdir, so the first entry other than "." and ".." ends the loop.
    while (empty && (entry = readdir(listing)) != nullptr) {
        std::string name = entry->d_name;
        empty = name == "." || name == "..";
    }
    closedir(listing);
    return empty;
}


// Copies a built stand-in into the machine under its Windows name.
bool InstallStandIn(const std::string& standIns, const char* built, const char* windowsName,
                    std::string* error) {
    std::string bytes;
    std::string source = standIns + "/" + built;
    if (!ReadHostFile(source.c_str(), &bytes)) return Fail(error, "cannot read the built stand-in " + source);
    std::string target = std::string(kProductFolder) + "\\" + windowsName;
    char host[MACHINE_HOST_PATH];
    // The write takes the Windows path, but chmod needs the host path, so the target is mapped
    // once the file exists. Mode 0755 gives it the execute bit on the host.
    if (!TestbedWriteFile(target.c_str(), bytes, 0) || !MachineMapPath(target.c_str(), host, sizeof host) ||
        chmod(host, 0755) != 0)
        return Fail(error, "cannot install " + target);
    return true;
}

// Takes a path relative to the machine, such as "environment/PATH"; files with Windows paths go
// through TestbedWriteFile instead.
bool WriteMachineFile(const std::string& relative, const std::string& text, std::string* error) {
    if (!MachineWriteText(relative.c_str(), text.c_str(), 0)) return Fail(error, "cannot write " + relative);
    return true;
}

bool WriteService(const TestbedMachineOptions& options, std::string* error) {
    std::string folder = kServiceFolder;
    if (!WriteMachineFile(folder + "state", options.serviceStopped ? "stopped" : "running", error)) return false;
    if (options.stopPolls >= 0 &&
        !WriteMachineFile(folder + "stop-pending-polls", std::to_string(options.stopPolls), error))
        return false;
    if (options.startPolls >= 0 &&
        !WriteMachineFile(folder + "start-pending-polls", std::to_string(options.startPolls), error))
        return false;
    if (options.stopReportsLate >= 0 &&
        !WriteMachineFile(folder + "stop-reports-late", std::to_string(options.stopReportsLate), error))
        return false;
    if (options.stopsByItself >= 0 &&
        !WriteMachineFile(folder + "stops-by-itself", std::to_string(options.stopsByItself), error))
        return false;
    if (options.stopRefused && !WriteMachineFile(folder + "stop-refused", "", error)) return false;
    if (options.startRefused && !WriteMachineFile(folder + "start-refused", "", error)) return false;
    if (options.endsInStop && !WriteMachineFile(folder + "ends-in-stop", "", error)) return false;
    if (!options.hang.empty() && !WriteMachineFile(folder + "hang", options.hang, error)) return false;
    return !options.realtime || WriteMachineFile("realtime", "", error);
}

// DataSourceName is the same path for both stores: a migrated machine differs in the contents of
// that DSN file and in the driver. An empty user is still written, so the value exists.
bool WriteRegistry(const char* driver, const std::string& user, std::string* error) {
    if (!TestbedWriteProductValue("DataSourceName", kActiveDsn) ||
        !TestbedWriteProductValue("DatabaseDriver", driver) ||
        !TestbedWriteProductValue("DatabaseUser", user.c_str()))
        return Fail(error, "cannot write the product's registry values");
    return true;
}

// With an absent setup the chosen instance is left out of the list, while the other instances are
// still added. A list that ends up empty is saved as well.
bool WriteInstances(const TestbedMachineOptions& options, std::string* error) {
    std::vector<TestbedInstance> instances;
    if (options.instanceSetup != TESTBED_SETUP_ABSENT)
        instances.push_back(TestbedInstance{options.instance, options.instanceSetup == TESTBED_SETUP_CANNOT_START
                                                                  ? TESTBED_INSTANCE_CANNOT_START
                                                                  : TESTBED_INSTANCE_USABLE});
    for (int i = 1; i <= options.otherInstances; ++i) {
        // Pads to two digits: 9 gives OTHER09 and 10 gives OTHER10.
        std::string name = std::string("OTHER") + (i < 10 ? "0" : "") + std::to_string(i);
        instances.push_back(TestbedInstance{name, TESTBED_INSTANCE_USABLE});
    }
    if (!TestbedSaveInstances(instances)) return Fail(error, "cannot write the MSDE instances");
    return true;
}

// A database on the instance, as CreateDatabaseOnSQL leaves one, holding
// records.
bool AddDatabase(const std::string& instance, const std::string& name, const std::vector<std::string>& records,
                 std::vector<TestbedDatabase>* databases, std::string* error) {
    // The entry joins the list after both files are written, so a failed write adds no database.
    // The list itself is in memory until the caller saves it.
    std::string dataFile = std::string(kProductFolder) + "\\" + name + ".mdf";
    std::string logFile = std::string(kProductFolder) + "\\" + name + ".ldf";
    std::string data =
        TestbedDataFileText({"Kind=MSDE", "Instance=" + instance, "Database=" + name}, records);
    if (!TestbedWriteFile(dataFile.c_str(), data, 0) ||
        !TestbedWriteFile(logFile.c_str(), TestbedLogFileText(instance, name), 0))
        return Fail(error, "cannot write the files of database " + name);
    databases->push_back(TestbedDatabase{instance, name, dataFile, logFile});
    return true;
}

// The Access database is written on a migrated machine too, since the DSN set aside still names
// it. Databases are gathered in one list and saved once near the end, so a failure before that
// leaves the saved list as it was.
bool WriteDataStores(const TestbedMachineOptions& options, std::string* error) {
    if (!TestbedWriteFile(kAccessDatabase, TestbedDataFileText({"Kind=Access"}, kSampleRecords), 0))
        return Fail(error, "cannot write the Access database");
    std::vector<TestbedDatabase> databases;
    // These databases get their data and log files but no records, unlike the migrated one, which
    // receives the sample records.
    for (const std::string& name : options.existingDatabases)
        if (!AddDatabase(options.instance, name, {}, &databases, error)) return false;
    // Starts as the Access text. With migratedTo set, this text goes to the file set aside and the
    // variable then takes the MSDE text, so the write below serves both cases.
    std::string activeDsn = TestbedAccessDsnText(kAccessDatabase);
    if (!options.migratedTo.empty()) {
        // A migrated product has its data on the instance, so a setup that is absent or cannot
        // start would contradict the machine being described.
        if (options.instanceSetup != TESTBED_SETUP_USABLE)
            return Fail(error, "a migrated machine needs a usable instance");
        if (!AddDatabase(options.instance, options.migratedTo, kSampleRecords, &databases, error)) return false;
        if (!TestbedWriteFile(kAccessDsnAside, activeDsn, 0)) return Fail(error, "cannot write the Access DSN");
        activeDsn = TestbedMsdeDsnText(options.instance, options.migratedTo);
    }
    if (!TestbedWriteFile(kActiveDsn, activeDsn, 0)) return Fail(error, "cannot write the active DSN");
    if (!TestbedSaveDatabases(databases)) return Fail(error, "cannot write the MSDE databases");
    if (!TestbedSetHostCachePlace("Access")) return Fail(error, "cannot write the local host cache");
    return true;
}

// Both secrets are forgotten before the options are looked at, so building over an older machine
// without credentials does not keep the old ones.
bool WriteCredentials(const TestbedMachineOptions& options, std::string* error) {
    TestbedForgetSecret(TESTBED_USER_SECRET);
    TestbedForgetSecret(TESTBED_PASSWORD_SECRET);
    if (!options.haveCredentials) return true;
    if (!TestbedStoreSecret(TESTBED_USER_SECRET, options.user) ||
        !TestbedStoreSecret(TESTBED_PASSWORD_SECRET, options.password))
        return Fail(error, "cannot store the credentials");
    return true;
}

// The read-only attribute as the sandbox keeps it: no write bit for the
// owner (docs/sandbox.md, "Files").
bool MarkReadOnly(const std::vector<std::string>& paths, std::string* error) {
    for (const std::string& path : paths) {
        char host[MACHINE_HOST_PATH];
        struct stat info;
        // stat supplies the present mode for the change below, and the S_ISREG test refuses
        // folders. The first path that fails ends the loop, with earlier files already changed.
        if (!MachineMapPath(path.c_str(), host, sizeof host) || stat(host, &info) != 0 || !S_ISREG(info.st_mode))
            return Fail(error, "no file to make read-only: " + path);
        // Clears the write bits of owner, group and others and keeps the rest: 0644 becomes 0444
        // and 0755 becomes 0555.
        if (chmod(host, info.st_mode & ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH)) != 0)
            return Fail(error, "cannot make read-only: " + path);
    }
    return true;
}

// A DSN file as a UTF-16LE file with its byte-order mark, the same text:
// its bytes read in the ANSI code page, as an editor saving it "as Unicode"
// converts it. Done before the read-only attributes are given.
bool RewriteAsUtf16(const std::vector<std::string>& paths, std::string* error) {
    for (const std::string& path : paths) {
        char host[MACHINE_HOST_PATH];
        struct stat info;
        std::string text;
        if (!MachineMapPath(path.c_str(), host, sizeof host) || stat(host, &info) != 0 || !S_ISREG(info.st_mode) ||
            !TestbedReadFile(path.c_str(), &text))
            return Fail(error, "no DSN file to rewrite as UTF-16: " + path);
        std::string wide = "\xFF\xFE";
        for (char byte : text) {
            unsigned unit = static_cast<unsigned>(MachineAnsiCharacter(static_cast<unsigned char>(byte)));
            wide += static_cast<char>(unit & 0xFF);
            wide += static_cast<char>(unit >> 8);
        }
        if (!TestbedWriteFile(path.c_str(), wide, 0))
            return Fail(error, "cannot rewrite as UTF-16: " + path);
    }
    return true;
}

// A folder at each path, where nothing may lie yet (a folder in place of a
// DSN file is a state of its own, not a file removed).
bool MakeFoldersAt(const std::vector<std::string>& paths, std::string* error) {
    for (const std::string& path : paths) {
        char host[MACHINE_HOST_PATH];
        struct stat info;
        if (!MachineMapPath(path.c_str(), host, sizeof host)) return Fail(error, "no such path: " + path);
        if (lstat(host, &info) == 0) return Fail(error, "something lies there already: " + path);
        if (!TestbedCreateFolder(path.c_str())) return Fail(error, "cannot make the folder " + path);
    }
    return true;
}

// Lines appended to a list of the machine (held-open, read-only), each the
// prefix and a path.
bool AppendLines(const char* list, const char* prefix, const std::vector<std::string>& paths, std::string* error) {
    for (const std::string& path : paths)
        if (!MachineAppendLine(list, (prefix + path).c_str())) return Fail(error, std::string("cannot write ") + list);
    return true;
}

bool Build(const TestbedMachineOptions& options, std::string* error) {
    if (options.force) {
        for (const char* name : kStandInFiles) TestbedDeleteFile(TestbedStatePath(name).c_str());
        RemoveMachineLeftovers();
    }
    if (!TestbedCreateFolder("C:\\Windows\\System32") || !TestbedCreateFolder(kProductFolder) ||
        !TestbedCreateFolder(kTempFolder) ||
        !TestbedCreateFolder(TESTBED_STATE_FOLDER))
        return Fail(error, "cannot make the machine's folders");
    const std::string standIns = options.standInFolder.empty() ? TESTBED_BIN_DIR : options.standInFolder;
    bool migrated = !options.migratedTo.empty();
    return WriteRegistry(migrated ? kMsdeDriver : kAccessDriver,
                         migrated || !options.haveCredentials ? std::string() : options.user, error) &&
           WriteDataStores(options, error) && WriteInstances(options, error) &&
           WriteCredentials(options, error) &&
           InstallStandIn(standIns, "OrloConfigSupport.dll", "OrloConfigSupport.dll", error) &&
           InstallStandIn(standIns, "STORECTL", "STORECTL.exe", error) &&
           WriteMachineFile("environment/PATH", kSearchPath, error) &&
           WriteMachineFile("environment/TEMP", kTempFolder, error) &&
           // Storeshift.exe lies in the product's folder, its log beside it.
           WriteMachineFile("program-folder", kProductFolder, error) && WriteService(options, error) &&
           RewriteAsUtf16(options.utf16DsnFiles, error) && MarkReadOnly(options.readOnlyFiles, error) &&
           MakeFoldersAt(options.foldersAt, error) && AppendLines("held-open", "", options.heldOpen, error) &&
           AppendLines("held-open", "share-delete ", options.heldOpenSharingDelete, error) &&
           AppendLines("read-only", "", options.readOnlyFolders, error);
}

}  // namespace

// Returns 1 when the machine is complete, and 0 with *error filled in otherwise.
int TestbedCreateMachine(const char* folder, const TestbedMachineOptions& options, std::string* error) {
    if (!folder || folder[0] == '\0') return Fail(error, "no folder given");
    if (!MakeHostFolders(folder)) return Fail(error, std::string("cannot make the folder ") + folder);
    // With force the contents are not looked at here: Build removes the files it lists and writes
    // over others, and whatever else lies in the folder stays.
    if (!options.force && !FolderIsEmpty(folder))
        return Fail(error, std::string("the folder is not empty (use --force to build over it): ") + folder);
    char absolute[PATH_MAX];
    // realpath needs an existing folder, hence the order. The absolute path stays valid even if
    // the working directory changes.
    if (!realpath(folder, absolute)) return Fail(error, std::string("cannot resolve ") + folder);
    // Must be alive before Build starts, as Build is not told the folder; it lasts until the
    // return value has been worked out.
    MachineVariable machine(absolute);
    return Build(options, error) ? 1 : 0;
}
