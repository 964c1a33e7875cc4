// The process-wide settings, DSN file names and stored credentials that
// every step of a run reads. The command line sets the settings once, main
// fills the DSN names once; afterwards they are only read.
#ifndef STORESHIFT_SETTINGS_H
#define STORESHIFT_SETTINGS_H

#include "platform.h"

// Each DSN name holds at most 259 characters and its NUL.
enum { DSN_NAME_SIZE = OS_MAX_PATH };
// Each stored credential holds at most 259 bytes and its NUL.
enum { CREDENTIAL_SIZE = 260 };

#define DEFAULT_INSTANCE_NAME "VANTREL_LUMASET"
#define DEFAULT_DATABASE_NAME "LS20"
// The product's registry key under HKEY_LOCAL_MACHINE.
#define TARN_REGISTRY_KEY "SOFTWARE\\Vantrel\\TARN"

// The string settings refer to built-in constants or to the text of a
// command-line argument itself; they are never copied.
extern const char* InstanceName;
extern const char* DatabaseName;
extern const char* AccessUser;
extern const char* AccessPwd;
extern int Revert;
extern int LHConMSDE;

// 1 while the undos of an earlier run that was cut short are carried out:
// each undo then judges by what it finds whether its change happened, and
// undoes only what it can tell that run made. The settings above are then
// that run's own, read from its journal file.
extern int FinishingEarlierRun;

// 1 when /ACCESSUSER: gave a user name: then STORECTL gets the command
// line's credentials, and the product's stored ones are not used.
int UserGivenOnCommandLine(void);

extern char ActiveDSN[DSN_NAME_SIZE];
extern char DSNPath[DSN_NAME_SIZE];
extern char MsdeDSN[DSN_NAME_SIZE];
extern char AccessDSN[DSN_NAME_SIZE];

extern char LastUserName[CREDENTIAL_SIZE];
extern char LastPwd[CREDENTIAL_SIZE];

// Wipes the stored credentials and the text of a password given on the
// command line, so that no password outlives the run in this process.
void ForgetCredentials(void);

#endif
