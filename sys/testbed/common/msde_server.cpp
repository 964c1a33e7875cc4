/*
 * Keeps the simulated server's instances, its databases and the host cache's place as lines of
 * text in state files. Nothing is held in memory between calls: each lookup loads its whole list
 * again and searches it without regard to case. To change a list, a caller loads it, alters the
 * vector and saves it whole.
 */
#include "common/msde_server.h"

#include "common/state_folder.h"
#include "common/text.h"

namespace {

const char kUsable[] = "usable";
const char kCannotStart[] = "cannot-start";

}  // namespace

std::vector<TestbedInstance> TestbedLoadInstances(void) {
    std::vector<TestbedInstance> instances;
    for (const std::string& raw : TestbedSplitLines(TestbedReadState(TESTBED_INSTANCES_FILE))) {
        std::string line = TestbedTrim(raw);
        if (line.empty()) continue;
        // "TARN cannot-start" splits at 4. Without white space the position is npos: the whole
        // line is the name, and the state defaults to usable.
        size_t space = line.find_first_of(" \t");
        TestbedInstance instance;
        instance.name = line.substr(0, space);
        std::string state = space == std::string::npos ? std::string(kUsable) : TestbedTrim(line.substr(space));
        // Any word other than "cannot-start" counts as usable, an unknown one included.
        instance.state = TestbedSameNoCase(state, kCannotStart) ? TESTBED_INSTANCE_CANNOT_START
                                                                : TESTBED_INSTANCE_USABLE;
        instances.push_back(instance);
    }
    return instances;
}

int TestbedSaveInstances(const std::vector<TestbedInstance>& instances) {
    std::vector<std::string> lines;
    // A name must hold no space or tab, since loading would cut it there.
    for (const TestbedInstance& instance : instances)
        lines.push_back(instance.name + " " +
                        (instance.state == TESTBED_INSTANCE_CANNOT_START ? kCannotStart : kUsable));
    return TestbedWriteState(TESTBED_INSTANCES_FILE, TestbedJoinLines(lines));
}

TestbedInstanceState TestbedFindInstance(const std::string& name, int* installed) {
    std::vector<TestbedInstance> instances = TestbedLoadInstances();
    *installed = static_cast<int>(instances.size());
    // The count is already set, so a caller gets it for an absent instance too.
    for (const TestbedInstance& instance : instances)
        if (TestbedSameNoCase(instance.name, name)) return instance.state;
    return TESTBED_INSTANCE_ABSENT;
}

std::vector<TestbedDatabase> TestbedLoadDatabases(void) {
    std::vector<TestbedDatabase> databases;
    for (const std::string& line : TestbedSplitLines(TestbedReadState(TESTBED_DATABASES_FILE))) {
        std::vector<std::string> fields = TestbedSplitFields(line, '\t');
        // Shorter lines are passed over, and fields after the fourth are ignored. Fields are not
        // trimmed here, unlike an instance's line.
        if (fields.size() < 4) continue;
        databases.push_back(TestbedDatabase{fields[0], fields[1], fields[2], fields[3]});
    }
    return databases;
}

int TestbedSaveDatabases(const std::vector<TestbedDatabase>& databases) {
    std::vector<std::string> lines;
    for (const TestbedDatabase& database : databases)
        lines.push_back(database.instance + "\t" + database.name + "\t" + database.dataFile + "\t" +
                        database.logFile);
    return TestbedWriteState(TESTBED_DATABASES_FILE, TestbedJoinLines(lines));
}

bool TestbedFindDatabase(const std::string& instance, const std::string& name, TestbedDatabase* found) {
    for (const TestbedDatabase& database : TestbedLoadDatabases()) {
        // Both names must match, so two instances may each hold a database of the same name.
        if (TestbedSameNoCase(database.instance, instance) && TestbedSameNoCase(database.name, name)) {
            *found = database;
            return true;
        }
    }
    return false;
}

std::string TestbedHostCachePlace(void) {
    std::vector<std::string> lines = TestbedSplitLines(TestbedReadState(TESTBED_HOST_CACHE_FILE));
    // Only the first line counts; a state text with no lines gives an empty place.
    return lines.empty() ? std::string() : TestbedTrim(lines[0]);
}

int TestbedSetHostCachePlace(const std::string& place) {
    return TestbedWriteState(TESTBED_HOST_CACHE_FILE, place + "\r\n");
}
