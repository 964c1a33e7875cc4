// Simulated machines with the product installed, for the demo, the end-to-end
// tests and anyone who wants to look at one: TestbedCreateMachine builds a
// fresh one in a folder, TestbedShowMachine describes one. The tool
// storeshift-testbed is a thin command line over the two; tests call them
// in-process. Linux only: on Windows the machine is the real one.
#ifndef STORESHIFT_TESTBED_MACHINE_H
#define STORESHIFT_TESTBED_MACHINE_H

#include <string>
#include <vector>

enum TestbedInstanceSetup { TESTBED_SETUP_USABLE, TESTBED_SETUP_CANNOT_START, TESTBED_SETUP_ABSENT };

struct TestbedMachineOptions {
    // Build into a folder that is not empty. Files that create writes are
    // replaced and the stand-ins' own logs and scripts are removed; nothing
    // else in the folder is touched.
    bool force = false;

    // Stored credentials, kept protected ("L$TarnDBUsername",
    // "L$TarnDBPassword"); none when haveCredentials is false.
    bool haveCredentials = false;
    std::string user;
    std::string password;

    // The service really sleeps between polls (the demo), and how many status
    // queries after a stop or a start of TARNService still report it pending
    // before the next reports it settled (-1: the sandbox's default, 0).
    bool realtime = false;
    int stopPolls = -1;
    int startPolls = -1;

    // How TARNService is and takes its controls (docs/sandbox.md,
    // "Services"): stopped before the run (else running); a stop it takes but reports this many status queries late (-1: none);
    // the status query of this process from which on it is found ended by
    // itself (-1: never); a stop or a start it refuses; a stop that ends its
    // process inside its control handler; "stop" or "start" (empty: none)
    // that stays pending for ever.
    bool serviceStopped = false;  // TARNService stopped before the run
    int stopReportsLate = -1;
    int stopsByItself = -1;
    bool stopRefused = false;
    bool startRefused = false;
    bool endsInStop = false;
    std::string hang;

    // The MSDE instance the product uses, how it is, and how many other
    // instances are installed besides it ("OTHER01", ...).
    std::string instance = "VANTREL_LUMASET";
    TestbedInstanceSetup instanceSetup = TESTBED_SETUP_USABLE;
    int otherInstances = 0;

    // Databases that already exist on the instance, with their files in the
    // product folder.
    std::vector<std::string> existingDatabases;

    // The state after a completed forward migration into this database
    // (empty: still on Access): the active DSN names it, the Access DSN file
    // lies set aside at TARN-access.dsn, the records are copied, the product
    // is configured for MSDE.
    std::string migratedTo;

    // Files of the machine, as Windows paths, that get the read-only
    // attribute once it is built (the sandbox: the owner's write bit cleared).
    std::vector<std::string> readOnlyFiles;

    // The file states of a machine, each a list of Windows paths, applied in
    // this order once the machine is built: existing DSN files rewritten as
    // UTF-16LE with its byte-order mark, the same keys and values;
    // folders made at paths where nothing lies yet; files held open by
    // another process that shares read access only (a held-open line) and
    // by one that shares read, write and delete access (a "share-delete"
    // line); folders the user may only read (the machine's read-only list).
    std::vector<std::string> utf16DsnFiles;
    std::vector<std::string> foldersAt;
    std::vector<std::string> heldOpen;
    std::vector<std::string> heldOpenSharingDelete;
    std::vector<std::string> readOnlyFolders;

    // Where the built stand-ins are (OrloConfigSupport.dll, STORECTL); empty:
    // the build's bin folder.
    std::string standInFolder;
};

// Builds the machine in folder (made when missing). Refuses a folder that is
// not empty unless options.force. Returns 1, or 0 with *error saying why.
// While it runs it points STORESHIFT_MACHINE at the folder and puts the
// previous value back before it returns.
int TestbedCreateMachine(const char* folder, const TestbedMachineOptions& options, std::string* error);

// A readable table of the machine's state: registry values, the DSN files
// and the databases they name, the service, the MSDE instances and their
// databases, the local host cache, what the product is configured for, which
// secrets are stored (never their values), the support library calls and the
// STORECTL runs. 0 with *error when folder is no machine.
int TestbedShowMachine(const char* folder, std::string* table, std::string* error);

#endif
