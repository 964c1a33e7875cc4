/*
 * Keeps named secrets on disk as sealed bytes written out in hexadecimal. Storing checks the name,
 * seals the value, makes the folder and writes the hex text; loading checks the name, reads,
 * decodes and unseals. Store, load and forget each check the name before a path is built from it,
 * because TestbedSecretPath does no checking itself.
 */
#include "common/secrets.h"

#include "common/state_folder.h"
#include "common/testbed_os.h"
#include "common/text.h"

namespace {

const size_t kLongestName = 64;
const char kHexDigits[] = "0123456789abcdef";

std::string ToHex(const std::string& bytes) {
    std::string hex;
    for (char c : bytes) {
        // Where char is signed, a byte above 0x7f would be negative and index outside kHexDigits.
        unsigned char u = static_cast<unsigned char>(c);
        hex += kHexDigits[u >> 4];
        hex += kHexDigits[u & 0x0f];
    }
    return hex;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool FromHex(const std::string& hex, std::string* bytes) {
    if (hex.size() % 2 != 0) return false;
    bytes->clear();
    for (size_t i = 0; i < hex.size(); i += 2) {
        int high = HexValue(hex[i]);
        int low = HexValue(hex[i + 1]);
        // On a bad digit *bytes keeps what was decoded so far, so use it only after true. "4f"
        // gives 4 * 16 + 15 = 79.
        if (high < 0 || low < 0) return false;
        *bytes += static_cast<char>(high * 16 + low);
    }
    return true;
}

}  // namespace

bool TestbedSecretNameValid(const std::string& name) {
    if (name.empty() || name.size() > kLongestName || name[0] == '.') return false;
    for (char c : name) {
        bool letterOrDigit = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (!letterOrDigit && c != '$' && c != '_' && c != '-' && c != '.') return false;
    }
    return true;
}

std::string TestbedSecretPath(const std::string& name) {
    return TestbedStatePath("secrets") + "\\" + name + ".secret";
}

int TestbedStoreSecret(const std::string& name, const std::string& utf8Value) {
    if (!TestbedSecretNameValid(name)) return 0;
    std::string sealed;
    // Sealing comes before any disk work, so a failure here leaves an earlier stored value as it
    // was.
    if (!TestbedProtectSecret(utf8Value, &sealed)) return 0;
    if (!TestbedCreateFolder(TestbedStatePath("secrets").c_str())) return 0;
    return TestbedWriteFile(TestbedSecretPath(name).c_str(), ToHex(sealed), 1);
}

bool TestbedLoadSecret(const std::string& name, std::string* utf8Value) {
    if (!TestbedSecretNameValid(name)) return false;
    std::string hex;
    std::string sealed;
    if (!TestbedReadFile(TestbedSecretPath(name).c_str(), &hex)) return false;
    // A line end that an editor added is no damage.
    while (!hex.empty() && (hex.back() == '\n' || hex.back() == '\r')) hex.pop_back();
    if (!FromHex(hex, &sealed)) return false;
    return TestbedUnprotectSecret(sealed, utf8Value) != 0;
}

int TestbedForgetSecret(const std::string& name) {
    if (!TestbedSecretNameValid(name)) return 0;
    return TestbedDeleteFile(TestbedSecretPath(name).c_str());
}
