// The testbed seam's secret protection (common/testbed_os.h) in the sandbox.
// Windows seals a secret with CryptProtectData under a key the operating
// system keeps for the user; the sandbox has no such key, so this file stands
// in for it with an OBFUSCATION, not encryption: the clear bytes are mixed
// with a keystream drawn from a random per-machine key, kept owner-only in the
// file "secret-protection.key" of the machine folder, outside its drives as
// the Windows key is outside the file system. It keeps a secret out of plain
// sight in the machine's files; it does not resist anyone who reads the key.
//
// Sealed form: "TBS1", a 16-byte random nonce, the mixed bytes, and an 8-byte
// check that fails for a damaged form or one sealed on another machine.
#include "common/testbed_os.h"

#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <sys/stat.h>
#include <unistd.h>

#include "machine.h"

namespace {

const char kKeyFile[] = "secret-protection.key";
const char kMagic[] = "TBS1";
const size_t kMagicSize = 4;
const size_t kKeySize = 32;
const size_t kNonceSize = 16;
const size_t kCheckSize = 8;

int ReadRandom(unsigned char* bytes, size_t count) {
    int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    size_t done = 0;
    while (done < count) {
        ssize_t got = read(fd, bytes + done, count - done);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += static_cast<size_t>(got);
    }
    close(fd);
    return done == count;
}

// The machine's key, made on first use. Two processes racing to make it
// agree: the loser of O_EXCL reads the winner's key.
int MachineKey(unsigned char key[kKeySize], int create) {
    char path[MACHINE_HOST_PATH];
    if (!MachineFilePath(kKeyFile, path, sizeof path)) return 0;
    for (int attempt = 0; attempt < 2; ++attempt) {
        int fd = open(path, O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            size_t done = 0;
            while (done < kKeySize) {
                ssize_t got = read(fd, key + done, kKeySize - done);
                if (got < 0 && errno == EINTR) continue;
                if (got <= 0) break;
                done += static_cast<size_t>(got);
            }
            close(fd);
            if (done == kKeySize) return 1;
            // A key still being written by another process: look once more.
            usleep(10000);
            continue;
        }
        if (!create) return 0;
        unsigned char fresh[kKeySize];
        if (!ReadRandom(fresh, kKeySize)) return 0;
        fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return 0;
        }
        ssize_t written = write(fd, fresh, kKeySize);
        close(fd);
        if (written != static_cast<ssize_t>(kKeySize)) {
            unlink(path);
            return 0;
        }
        for (size_t i = 0; i < kKeySize; ++i) key[i] = fresh[i];
        return 1;
    }
    return 0;
}

uint64_t Mix(uint64_t value) {
    value += 0x9E3779B97F4A7C15ull;
    value = (value ^ (value >> 30)) * 0xBF58476D1CE4E5B9ull;
    value = (value ^ (value >> 27)) * 0x94D049BB133111EBull;
    return value ^ (value >> 31);
}

uint64_t Absorb(uint64_t state, const unsigned char* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) state = Mix(state ^ bytes[i]);
    return state;
}

uint64_t Seed(const unsigned char* key, const unsigned char* nonce, uint64_t purpose) {
    return Absorb(Absorb(Mix(purpose), key, kKeySize), nonce, kNonceSize);
}

// Mixes bytes in place with the keystream of this key and nonce.
void ApplyKeystream(const unsigned char* key, const unsigned char* nonce, std::string* bytes) {
    uint64_t state = Seed(key, nonce, 1);
    uint64_t block = 0;
    for (size_t i = 0; i < bytes->size(); ++i) {
        if (i % 8 == 0) block = Mix(state + i);
        (*bytes)[i] = static_cast<char>(static_cast<unsigned char>((*bytes)[i]) ^ ((block >> (8 * (i % 8))) & 0xff));
    }
}

std::string Check(const unsigned char* key, const unsigned char* nonce, const std::string& clear) {
    uint64_t state = Absorb(Seed(key, nonce, 2), reinterpret_cast<const unsigned char*>(clear.data()),
                            clear.size());
    state = Mix(state ^ clear.size());
    std::string check;
    for (size_t i = 0; i < kCheckSize; ++i) check += static_cast<char>((state >> (8 * i)) & 0xff);
    return check;
}

}  // namespace

int TestbedProtectSecret(const std::string& clear, std::string* sealed) {
    unsigned char key[kKeySize];
    unsigned char nonce[kNonceSize];
    if (!MachineKey(key, 1) || !ReadRandom(nonce, kNonceSize)) return 0;
    std::string body = clear;
    ApplyKeystream(key, nonce, &body);
    *sealed = std::string(kMagic, kMagicSize) + std::string(reinterpret_cast<char*>(nonce), kNonceSize) + body +
              Check(key, nonce, clear);
    return 1;
}

int TestbedUnprotectSecret(const std::string& sealed, std::string* clear) {
    if (sealed.size() < kMagicSize + kNonceSize + kCheckSize || sealed.compare(0, kMagicSize, kMagic) != 0)
        return 0;
    unsigned char key[kKeySize];
    if (!MachineKey(key, 0)) return 0;
    const unsigned char* nonce = reinterpret_cast<const unsigned char*>(sealed.data() + kMagicSize);
    std::string body = sealed.substr(kMagicSize + kNonceSize, sealed.size() - kMagicSize - kNonceSize - kCheckSize);
    ApplyKeystream(key, nonce, &body);
    int intact = Check(key, nonce, body) == sealed.substr(sealed.size() - kCheckSize);
    // The clear value lives on only in *clear: body is swapped out, not copied.
    if (intact) clear->swap(body);
    for (char& c : body) *static_cast<volatile char*>(&c) = 0;
    return intact;
}
