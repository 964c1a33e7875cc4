// The product's stored secrets (the data store user name and password) as
// the stand-ins keep them: one owner-only file a secret in the state folder,
// "secrets\<name>.secret", holding the protected form of the value's UTF-8
// bytes as hexadecimal text. The clear value is never written anywhere.
#ifndef STORESHIFT_TESTBED_SECRETS_H
#define STORESHIFT_TESTBED_SECRETS_H

#include <string>

#define TESTBED_USER_SECRET "L$TarnDBUsername"
#define TESTBED_PASSWORD_SECRET "L$TarnDBPassword"

// A name the store accepts: 1 to 64 characters of letters, digits, '$', '_',
// '-' and '.', not starting with '.'. Anything else is never held, so that a
// name can never reach outside the secrets folder.
bool TestbedSecretNameValid(const std::string& name);

// The Windows path of the secret's file.
std::string TestbedSecretPath(const std::string& name);

int TestbedStoreSecret(const std::string& name, const std::string& utf8Value);

// false when the secret is not held or its file cannot be unprotected.
bool TestbedLoadSecret(const std::string& name, std::string* utf8Value);

int TestbedForgetSecret(const std::string& name);

#endif
