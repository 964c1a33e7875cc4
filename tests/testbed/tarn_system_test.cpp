// The system library stand-in: the stored secrets round trip, their files
// are owner-only and hold nothing of the clear text, and
// GlobalData_GetDecryptedStrW keeps to the caller's 260 wide characters.
#include <dlfcn.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/secrets.h"
#include "common/testbed_os.h"
#include "testbed_fixture.h"

namespace {

// Stores secrets through the machine options and reads them back with GlobalData_GetDecryptedStrW,
// loaded from the built libTarnSystem.so. The call fills the member buffer, which SetUp sets to
// kUntouched throughout, so a write where none belongs can be seen afterwards by Untouched. A
// result of 1 means that the secret was delivered, 0 that it was not and the buffer was left as it
// was. The last two tests turn to the files: their mode, their contents, and what happens when the
// key or the sealed text changes.
typedef int (*GetDecryptedStrWEntry)(const wchar_t*, wchar_t*);

// Counted in wide characters with the closing NUL, which leaves 259 for text.
const size_t kBuffer = 260;
// Extra room after the caller's 260 characters. A write past the end lands here, where it can be
// detected, and not in other memory.
const size_t kGuard = 16;
// None of the secrets stored in these tests contains this character, so finding it means that the
// place was not written.
const wchar_t kUntouched = L'#';

std::string HostFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

// The loop variable is unsigned so that bytes of 0x80 and above shift to an index from 0 to 15 and
// not to a negative one. A "c", 0x63, becomes "63".
std::string Hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : bytes) hex += std::string(1, digits[c >> 4]) + digits[c & 15];
    return hex;
}

class TestbedSystemLibraryTest : public TestbedTest {
protected:
    void SetUp() override {
        TestbedTest::SetUp();
        library = dlopen(TESTBED_BIN_DIR "/libTarnSystem.so", RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << dlerror();
        GetDecryptedStrW = reinterpret_cast<GetDecryptedStrWEntry>(dlsym(library, "GlobalData_GetDecryptedStrW"));
        ASSERT_NE(GetDecryptedStrW, nullptr);
        // There is no NUL in the buffer after this, so it may be read as a string only once a call
        // has written one.
        for (wchar_t& c : buffer) c = kUntouched;
    }
    void TearDown() override {
        if (library) dlclose(library);
        TestbedTest::TearDown();
    }
    // Forced, so that a test can call it again over the machine it already has.
    void BuildWithCredentials(const std::string& user, const std::string& password) {
        TestbedMachineOptions options;
        options.force = true;
        options.haveCredentials = true;
        options.user = user;
        options.password = password;
        Build(options);
    }
    // Looks at the half-open range from "from" up to but not including "to".
    bool Untouched(size_t from, size_t to) {
        for (size_t i = from; i < to; ++i)
            if (buffer[i] != kUntouched) return false;
        return true;
    }

    void* library = nullptr;
    GetDecryptedStrWEntry GetDecryptedStrW = nullptr;
    wchar_t buffer[kBuffer + kGuard];
};

TEST_F(TestbedSystemLibraryTest, StoredCredentialsComeBackWidened) {
    // The password is UTF-8 with characters of two, three and four bytes: C3 A4 comes back as
    // U+00E4 and E2 82 AC as U+20AC. The last, U+1F511, fits in one wchar_t, which has 32 bits on
    // Linux.
    BuildWithCredentials("admin", "p\xC3\xA4ss w\xC3\xB6rd \xE2\x82\xAC\xF0\x9F\x94\x91");
    GetDecryptedStrW(L"L$TarnDBUsername", buffer);
    EXPECT_EQ(std::wstring(buffer), L"admin");
    GetDecryptedStrW(L"L$TarnDBPassword", buffer);
    EXPECT_EQ(std::wstring(buffer), L"p\u00e4ss w\u00f6rd \u20ac\U0001F511");
}

TEST_F(TestbedSystemLibraryTest, AnEmptySecretIsHeldAsTheEmptyString) {
    BuildWithCredentials("admin", "");
    // The result tells an empty secret, 1, from one that is not held, 0. Only the NUL is written.
    EXPECT_EQ(GetDecryptedStrW(L"L$TarnDBPassword", buffer), 1);
    EXPECT_EQ(buffer[0], L'\0');
    EXPECT_TRUE(Untouched(1, kBuffer + kGuard));
}

TEST_F(TestbedSystemLibraryTest, ASecretItDoesNotHoldLeavesTheBufferUntouched) {
    Build();
    // Besides names that are simply not held, there are ones with path parts, one outside ASCII
    // and one that is very long; each must be turned down without touching the buffer.
    const wchar_t* const names[] = {
        L"L$TarnDBPassword",  // no credentials stored
        L"L$NoSuchSecret", L"", L"../L$TarnDBPassword", L"L$TarnDBPassword/../x", L"L$Tarn\u00e9",
        L"L$TarnDBPasswordAndThenAVeryLongNameThatGoesOnAndOnPastAnySecretNameLength",
    };
    for (const wchar_t* name : names) {
        EXPECT_EQ(GetDecryptedStrW(name, buffer), 0);
        EXPECT_TRUE(Untouched(0, kBuffer + kGuard)) << "name index " << (&name - names);
    }
    EXPECT_EQ(GetDecryptedStrW(nullptr, buffer), 0);
    EXPECT_TRUE(Untouched(0, kBuffer + kGuard));
}

TEST_F(TestbedSystemLibraryTest, ALongSecretIsCutTo259CharactersAndANul) {
    const struct {
        std::string stored;
        std::wstring expected;
    } cases[] = {
        {std::string(259, 'a'), std::wstring(259, L'a')},
        {std::string(260, 'b'), std::wstring(259, L'b')},
        {std::string(1000, 'c'), std::wstring(259, L'c')},
        {[] { std::string s; for (int i = 0; i < 300; ++i) s += "\xC3\xA9"; return s; }(),
         std::wstring(259, L'\u00e9')},
    };
    for (const auto& c : cases) {
        // Filled again in each round, or text from the round before could hide or imitate a write.
        for (wchar_t& w : buffer) w = kUntouched;
        TestbedMachineOptions options;
        options.force = true;
        options.haveCredentials = true;
        options.user = "admin";
        options.password = c.stored;
        Build(options);
        EXPECT_EQ(GetDecryptedStrW(L"L$TarnDBPassword", buffer), 1);
        EXPECT_EQ(std::wstring(buffer), c.expected) << c.stored.size() << " bytes stored";
        EXPECT_TRUE(Untouched(kBuffer, kBuffer + kGuard)) << "written past the 260 characters";
    }
}

TEST_F(TestbedSystemLibraryTest, SecretFilesAreOwnerOnlyAndHoldNothingOfTheClearText) {
    const std::string password = "correct horse battery staple";
    BuildWithCredentials("operator", password);
    for (const char* name : {TESTBED_USER_SECRET, TESTBED_PASSWORD_SECRET}) {
        std::string host = HostPath(TestbedSecretPath(name));
        struct stat info;
        ASSERT_EQ(stat(host.c_str(), &info), 0) << host;
        // The mask drops the file type bits, so the mode must be exactly read and write for the
        // owner.
        EXPECT_EQ(info.st_mode & 0777, 0600u) << host;
    }
    struct stat key;
    ASSERT_EQ(stat((root + "/secret-protection.key").c_str(), &key), 0);
    EXPECT_EQ(key.st_mode & 0777, 0600u);

    // The password is nowhere in the machine: not as text, not as its hex.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        std::string bytes = HostFile(entry.path());
        EXPECT_EQ(bytes.find(password), std::string::npos) << entry.path();
        EXPECT_EQ(bytes.find(Hex(password)), std::string::npos) << entry.path();
    }
}

TEST_F(TestbedSystemLibraryTest, ASecretSealedOnAnotherMachineOrDamagedDoesNotOpen) {
    BuildWithCredentials("admin", "s3cret");
    std::string sealed = Read(TestbedSecretPath(TESTBED_PASSWORD_SECRET));
    ASSERT_FALSE(sealed.empty());

    // The same machine with a new protection key: another machine.
    ASSERT_EQ(unlink((root + "/secret-protection.key").c_str()), 0);
    std::string unused;
    // With the key file deleted, protecting any text gives the machine a new key; the sealed text
    // itself is not needed. The password sealed under the old key must then fail to open.
    ASSERT_EQ(TestbedProtectSecret("x", &unused), 1);
    EXPECT_EQ(GetDecryptedStrW(L"L$TarnDBPassword", buffer), 0);
    EXPECT_TRUE(Untouched(0, kBuffer + kGuard));

    // Builds again so that key and secrets belong together, and the damage below is the only
    // reason left for a failure.
    BuildWithCredentials("admin", "s3cret");
    std::string damaged = Read(TestbedSecretPath(TESTBED_PASSWORD_SECRET));
    // Changes one character in the middle. Choosing between 0 and 1 by what is there makes sure
    // that the new character differs from the old.
    damaged[damaged.size() / 2] = damaged[damaged.size() / 2] == '0' ? '1' : '0';
    Write(TestbedSecretPath(TESTBED_PASSWORD_SECRET), damaged);
    EXPECT_EQ(GetDecryptedStrW(L"L$TarnDBPassword", buffer), 0);
    EXPECT_TRUE(Untouched(0, kBuffer + kGuard));
}

}  // namespace
