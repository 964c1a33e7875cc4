// storeshift-secret.exe: stores one of the product's secrets as the Windows
// stand-ins keep them (protected with CryptProtectData, see common/secrets.h),
// or forgets it. The value is read from standard input, never from the
// command line, so that it shows in no process list or log.
//
//   storeshift-secret.exe store <name>  < value   (no line end is stored)
//   storeshift-secret.exe forget <name>
#include <stdio.h>
#include <string.h>

#include <string>

#include "common/secrets.h"

int main(int argc, char** argv)
{
    if (argc != 3 || (strcmp(argv[1], "store") != 0 && strcmp(argv[1], "forget") != 0)) {
        fputs("usage: storeshift-secret store|forget <name>\n", stderr);
        return 2;
    }
    if (strcmp(argv[1], "forget") == 0)
        return TestbedForgetSecret(argv[2]) ? 0 : 1;
    std::string value;
    int c;
    while ((c = getchar()) != EOF)
        value += static_cast<char>(c);
    while (!value.empty() && (value.back() == '\n' || value.back() == '\r'))
        value.pop_back();
    int stored = TestbedStoreSecret(argv[2], value);
    for (char& ch : value)
        ch = '\0';
    return stored ? 0 : 1;
}
