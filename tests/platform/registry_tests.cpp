// Registry reads: keys are folders, values files of exact bytes.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "machine_folder.h"
#include "platform.h"

namespace {

// Reads registry values through an opened key and checks both the bytes and the size that comes
// back. A test writes value files below this folder, opens the key by its backslash path, queries
// it and closes it. The size passed to a query goes both ways: the buffer's capacity on entry, the
// value's length on return. The trailing slash lets a value name be appended directly.
const char kKey[] = "registry/HKLM/SOFTWARE/Vantrel/TARN/";

struct QueryCase {
    const char* label;
    const char* valueName;  // as asked for
    std::string stored;     // bytes of registry/.../TARN/DataSourceName; "" = no file
    uint32_t capacity;
    int ok;
    uint32_t size;          // *size afterwards
    std::string bytes;      // the buffer's first `size` bytes when ok
};

void PrintTo(const QueryCase& c, std::ostream* out) { *out << c.label; }

class QueryValue : public SandboxTest, public testing::WithParamInterface<QueryCase> {};

TEST_P(QueryValue, ReturnsTheStoredBytes) {
    const QueryCase& c = GetParam();
    // Writing the value also makes the key's folder, which the open below depends on. Each case in
    // the table stores something, so the key exists even where the value asked for does not.
    if (!c.stored.empty()) machine.write(std::string(kKey) + "DataSourceName", c.stored);
    OsKey key = OsOpenMachineKey("SOFTWARE\\Vantrel\\TARN");
    ASSERT_NE(key, nullptr);
    // Eight bytes more than the query is told about, so a write past the capacity lands in the
    // vector and changes the filler.
    std::vector<unsigned char> buffer(c.capacity + 8, 0xAB);
    uint32_t size = c.capacity;
    EXPECT_EQ(OsQueryValue(key, c.valueName, buffer.data(), &size), c.ok);
    EXPECT_EQ(size, c.size);
    if (c.ok) {
        EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + size), c.bytes);
    } else {
        for (unsigned char b : buffer) ASSERT_EQ(b, 0xAB) << "a failed query wrote the buffer";
    }
    EXPECT_EQ(buffer[c.capacity], 0xAB) << "written past the capacity";
    OsCloseKey(key);
}

// The length is explicit because a string built from the literal alone would stop at the NUL: 15
// characters and the NUL make 16 bytes.
const std::string kSz("C:\\DSN\\tarn.dsn\0", 16);

// Bytes come back exactly as stored, with no terminator added: abc has size 3, so a caller cannot
// count on a NUL. A capacity of 16 fits the 16 bytes; 15 fails and reports 16. A name with a path
// in it fails like a missing value, although the path leads back to one that exists.
INSTANTIATE_TEST_SUITE_P(
    Table, QueryValue,
    testing::Values(
        QueryCase{"RegSzWithItsNul", "DataSourceName", kSz, 260, 1, 16, kSz},
        QueryCase{"NamesIgnoreCase", "datasourcename", kSz, 260, 1, 16, kSz},
        QueryCase{"ExactFit", "DataSourceName", kSz, 16, 1, 16, kSz},
        QueryCase{"NoNulStored", "DataSourceName", "abc", 260, 1, 3, "abc"},
        QueryCase{"BinaryBytes", "DataSourceName", std::string("\x01\0\xff\0", 4), 4, 1, 4,
                  std::string("\x01\0\xff\0", 4)},
        // ERROR_MORE_DATA: the size needed comes back.
        QueryCase{"TooBig", "DataSourceName", kSz, 15, 0, 16, ""},
        // A missing value leaves *size alone.
        QueryCase{"Missing", "DatabaseDriver", kSz, 260, 0, 260, ""},
        QueryCase{"EmptyName", "", kSz, 260, 0, 260, ""},
        QueryCase{"PathInName", "..\\TARN\\DataSourceName", kSz, 260, 0, 260, ""}),
    [](const testing::TestParamInfo<QueryCase>& info) { return std::string(info.param.label); });

TEST_F(SandboxTest, KeysAreFoldersMatchedWithoutRegardToCase) {
    machine.makeFolder("registry/HKLM/SOFTWARE/Vantrel/TARN");
    machine.write("registry/HKLM/SOFTWARE/Vantrel/File", "x");
    OsKey key = OsOpenMachineKey("software\\VANTREL\\tarn");
    EXPECT_NE(key, nullptr);
    OsCloseKey(key);
    EXPECT_EQ(OsOpenMachineKey("SOFTWARE\\Vantrel\\Missing"), nullptr);
    EXPECT_EQ(OsOpenMachineKey("SOFTWARE\\Vantrel\\File"), nullptr);  // a value, not a key
    // Dots are refused even though this path would end at an existing key, and in the next check a
    // forward slash does not separate keys.
    EXPECT_EQ(OsOpenMachineKey("SOFTWARE\\Vantrel\\..\\Vantrel\\TARN"), nullptr);
    EXPECT_EQ(OsOpenMachineKey("SOFTWARE/Vantrel/TARN"), nullptr);
}

// A null buffer asks for the size and succeeds, unlike a buffer that is too small, which gets the
// same size back but a result of 0.
TEST_F(SandboxTest, QueryWithoutBufferReportsTheSize) {
    machine.write(std::string(kKey) + "DataSourceName", kSz);
    OsKey key = OsOpenMachineKey("SOFTWARE\\Vantrel\\TARN");
    ASSERT_NE(key, nullptr);
    uint32_t size = 0;
    EXPECT_EQ(OsQueryValue(key, "DataSourceName", nullptr, &size), 1);
    EXPECT_EQ(size, 16u);
    OsCloseKey(key);
}

// Both forms of a value, the bytes as stored and the wide form the query
// converts, answer a buffer too small alike: ERROR_MORE_DATA, the size the
// value needs, the buffer untouched; and a query without a buffer the size.
struct FormCase {
    const char* label;
    const char* file;    // under kKey
    std::string stored;
};

void PrintTo(const FormCase& c, std::ostream* out) { *out << c.label; }

class BufferTooSmall : public SandboxTest, public testing::WithParamInterface<FormCase> {};

TEST_P(BufferTooSmall, FailsWithMoreDataAndTheSizeNeeded) {
    machine.write(std::string(kKey) + GetParam().file, GetParam().stored);
    OsKey key = OsOpenMachineKey("SOFTWARE\\Vantrel\\TARN");
    ASSERT_NE(key, nullptr);
    unsigned char buffer[8];
    memset(buffer, 0xAB, sizeof buffer);
    uint32_t size = 4;
    EXPECT_EQ(OsQueryValue(key, "DataSourceName", buffer, &size), 0);
    EXPECT_EQ(OsLastError(), 234u);  // ERROR_MORE_DATA
    EXPECT_EQ(size, 6u);
    for (unsigned char b : buffer) ASSERT_EQ(b, 0xAB) << "a failed query wrote the buffer";
    size = 0;
    EXPECT_EQ(OsQueryValue(key, "DataSourceName", nullptr, &size), 1);
    EXPECT_EQ(size, 6u);
    size = 6;
    EXPECT_EQ(OsQueryValue(key, "DataSourceName", buffer, &size), 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), size), std::string("C:\\a.\0", 6));
    OsCloseKey(key);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, BufferTooSmall,
    testing::Values(FormCase{"Bytes", "DataSourceName", std::string("C:\\a.\0", 6)},
                    FormCase{"Wide", "DataSourceName.wide", std::string("C\0:\0\\\0a\0.\0\0\0", 12)}),
    [](const testing::TestParamInfo<FormCase>& info) { return std::string(info.param.label); });

// A plain TEST, so no sandbox is set up. With the variable removed the open must fail and not fall
// back to some other place.
TEST(RegistryWithoutMachine, NothingOpens) {
    unsetenv("STORESHIFT_MACHINE");
    EXPECT_EQ(OsOpenMachineKey("SOFTWARE\\Vantrel\\TARN"), nullptr);
}

}  // namespace
