#include "scenario.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "catalogue_texts.h"

namespace fs = std::filesystem;

const char kTestbedFolder[] = "drive_c/ProgramData/Vantrel/Testbed";
const char kProductFolder[] = "drive_c/Program Files/Vantrel/TARN";

namespace {


// Binary mode keeps carriage returns and zero bytes; a file that cannot be opened reads as an
// empty one.
std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return "";
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

std::string FirstLine(const std::string& text) {
    // Without a line feed the whole text is the line. "running\r\n" gives "running".
    std::string line = text.substr(0, text.find('\n'));
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    return line;
}

// "Access", "MSDE:<database>" or "-" for a DSN file that is not there.
// The kind of DSN file at path, "(ro)" after it when it has the read-only
// attribute (the owner's write bit cleared, docs/sandbox.md).
std::string DsnKind(const fs::path& path) {
    if (!fs::exists(path)) return "-";
    std::string text = ReadAll(path);
    bool readOnly = (fs::status(path).permissions() & fs::perms::owner_write) == fs::perms::none;
    std::string kind = "?";
    size_t database = text.find("DATABASE=");
    if (database != std::string::npos) {
        kind = "MSDE:" + FirstLine(text.substr(database + 9));
    } else if (text.find("DBQ=") != std::string::npos) {
        kind = "Access";
    }
    return readOnly ? kind + "(ro)" : kind;
}

}  // namespace

int CatalogueId(const std::string& name) {
    for (const WrittenMessage& entry : kWrittenCatalogue) {
        if (name == entry.name) return entry.id;
    }
    return -1;
}

std::string CatalogueText(int id) {
    for (const WrittenMessage& entry : kWrittenCatalogue) {
        if (entry.id != id) continue;
        std::string text;
        for (const wchar_t* p = entry.text; *p != L'\0'; ++p) text += static_cast<char>(*p);
        return text;
    }
    return "<no text " + std::to_string(id) + ">";
}

void WriteFileIn(const std::string& machine, const std::string& relative, const std::string& bytes) {
    fs::path path = fs::path(machine) / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string MachineSummary(const std::string& machine) {
    fs::path product = fs::path(machine) / kProductFolder;
    fs::path testbed = fs::path(machine) / kTestbedFolder;
    std::string driver = ReadAll(fs::path(machine) / "registry/HKLM/SOFTWARE/Vantrel/TARN/DatabaseDriver");
    // A substring match, so a value ending in "TarnAccess.dll.bak" also counts as Access.
    std::string driverKind = driver.find("TarnAccess.dll") != std::string::npos ? "Access"
                             : driver.find("TarnMsde.dll") != std::string::npos ? "MSDE"
                                                                                 : "?";
    std::string databases;
    std::istringstream list(ReadAll(testbed / "msde-databases.txt"));
    for (std::string line; std::getline(list, line);) {
        std::istringstream fields(line);
        std::string instance, database;
        // A line without a second tab-separated field is skipped; the second field is the database
        // name.
        if (!(std::getline(fields, instance, '\t') && std::getline(fields, database, '\t'))) continue;
        databases += (databases.empty() ? "" : ",") + database;
    }
    return "dsn=" + DsnKind(product / "TARN.dsn") + " access-dsn=" + DsnKind(product / "TARN-access.dsn") +
           " msde-dsn=" + DsnKind(product / "TARN-msde.dsn") + " driver=" + driverKind +
           " service=" + FirstLine(ReadAll(fs::path(machine) / "services/TARNService/state")) +
           " databases=" + (databases.empty() ? "-" : databases) +
           " cache=" + FirstLine(ReadAll(testbed / "local-host-cache.txt"));
}
