// Stand-in for the product's system library "TarnSystem.dll": hands out the
// secrets the product keeps (secrets.h), decrypted, as the utility asks for
// them. The real library's storage is the product's own; this one keeps each
// secret protected in an owner-only file of the state folder.
#include <string>

#include "common/exports.h"
#include "common/secrets.h"
#include "common/testbed_os.h"
#include "common/wide_text.h"

namespace {

// The caller's buffer holds 260 wide characters; no length is passed.
const size_t kSecretBuffer = 260;
const size_t kLongestSecretName = 64;

}  // namespace

// 1 when the secret is held and its value is in the buffer; 0, with the
// buffer untouched, otherwise.
extern "C" TESTBED_EXPORT int OS_WINAPI GlobalData_GetDecryptedStrW(const wchar_t* name, wchar_t* buffer) {
    if (!name || !buffer) return 0;
    std::string narrowName;
    if (!TestbedAsciiOfWide(name, kLongestSecretName, &narrowName)) return 0;
    if (!TestbedFindMachine()) return 0;
    std::string value;
    if (!TestbedLoadSecret(narrowName, &value)) return 0;
    // Widened aside first, so that the caller's buffer changes only on success.
    wchar_t widened[kSecretBuffer];
    size_t length = TestbedWidenUtf8(value, widened, kSecretBuffer);
    for (size_t i = 0; i <= length; ++i) buffer[i] = widened[i];
    // The clear value does not outlive the call in this library's memory; the
    // writes go through volatile so that the compiler keeps them.
    volatile wchar_t* wideWipe = widened;
    for (size_t i = 0; i < kSecretBuffer; ++i) wideWipe[i] = L'\0';
    volatile char* narrowWipe = &value[0];
    for (size_t i = 0; i < value.size(); ++i) narrowWipe[i] = '\0';
    return 1;
}
