#include "settings.h"

#include <string.h>

#include "text.h"

// Two separate empty constants: a password setting never shares its text.
static const char NoAccessUser[] = "";
static const char NoAccessPwd[] = "";

const char* InstanceName = DEFAULT_INSTANCE_NAME;
const char* DatabaseName = DEFAULT_DATABASE_NAME;
const char* AccessUser = NoAccessUser;
const char* AccessPwd = NoAccessPwd;
int Revert = 0;
int LHConMSDE = 0;
int FinishingEarlierRun = 0;

char ActiveDSN[DSN_NAME_SIZE];
char DSNPath[DSN_NAME_SIZE];
char MsdeDSN[DSN_NAME_SIZE];
char AccessDSN[DSN_NAME_SIZE];

char LastUserName[CREDENTIAL_SIZE];
char LastPwd[CREDENTIAL_SIZE];

int UserGivenOnCommandLine(void) {
    return AccessUser[0] != '\0';
}

void ForgetCredentials(void) {
    WipeMemory(LastUserName, sizeof LastUserName);
    WipeMemory(LastPwd, sizeof LastPwd);
    // A password from the command line lives in the argument vector, which
    // is the process's own writable memory.
    if (AccessPwd != NoAccessPwd) WipeMemory(const_cast<char*>(AccessPwd), strlen(AccessPwd));
}
