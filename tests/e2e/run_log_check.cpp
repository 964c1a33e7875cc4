/*
 * Judges a run log by its last section: the verdict there must suit the exit code and the console,
 * and given pieces of text must appear in order. ReadRunLogTable loads those pieces by row name,
 * and a caller passes one row's pieces to CheckRunLog, which cuts the section out with
 * LastLogSection. Both readers drop a trailing carriage return, so either kind of line end
 * compares alike.
 */
#include "run_log_check.h"

#include <string.h>

#include <fstream>
#include <sstream>

const char kRunLogBesideTheProgram[] = "drive_c/Program Files/Vantrel/TARN/Storeshift.log";

namespace {

const char kSectionMark[] = "=== Storeshift run ";
// On a testbed machine both folders of run_logs.txt are the product's.
const char kProductFolderWindows[] = "C:\\Program Files\\Vantrel\\TARN";

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The verdict a console calls for: exit 0 "Finished"; an unwind's own line;
// else an abort or a failure that had nothing to undo.
bool VerdictFits(const std::string& verdict, const std::string& console, int exitCode) {
    if (exitCode == 0) return verdict == "Finished";
    // Tested before the success line, so a console that holds both calls for the failed verdict.
    if (Contains(console, "Rollback failed.")) return verdict == "Rollback failed.";
    if (Contains(console, "Rollback succeeded.")) return verdict == "Rollback succeeded.";
    return verdict == "Action aborted." || verdict == "Failed; nothing to undo." ||
           verdict == "Usage text shown: the command line was not accepted.";
}

}  // namespace

std::map<std::string, std::vector<std::string>> ReadRunLogTable(std::string* problem) {
    std::map<std::string, std::vector<std::string>> rows;
    std::ifstream in(STORESHIFT_RUN_LOG_TABLE);
    if (!in) {
        *problem = std::string("cannot read ") + STORESHIFT_RUN_LOG_TABLE;
        return {};
    }
    std::string current;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        if (line.rfind("row ", 0) == 0) {
            current = line.substr(4);
            if (rows.count(current)) {
                *problem = "row " + current + " twice";
                return {};
            }
            // Creates the entry at once, so a row without pieces is still returned and a repeat of
            // its name is still noticed.
            rows[current];
        } else if (line.rfind("  ", 0) == 0 && !current.empty()) {
            // Only the two marking spaces go; further indentation belongs to the piece and must
            // match the log.
            std::string piece = line.substr(2);
            // Each search starts again at the front of the piece; it ends because the folder put
            // in holds no placeholder itself.
            for (const char* name : {"{DSN_FOLDER}", "{DRIVER_FOLDER}"})
                for (size_t at; (at = piece.find(name)) != std::string::npos;)
                    piece.replace(at, strlen(name), kProductFolderWindows);
            rows[current].push_back(piece);
        } else {
            *problem = "cannot read the line: " + line;
            return {};
        }
    }
    return rows;
}

std::vector<std::string> LastLogSection(const std::string& log) {
    std::vector<std::string> lines;
    // Searching from the end skips the sections that earlier runs left in the same log.
    size_t start = log.rfind(kSectionMark);
    if (start == std::string::npos) return lines;
    std::istringstream in(log.substr(start));
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

std::string CheckRunLog(const std::string& log, const std::string& console, int exitCode,
                        const std::vector<std::string>* expected) {
    std::vector<std::string> section = LastLogSection(log);
    if (section.empty()) return "the run log has no section";
    std::string verdict = "<none>";
    for (const std::string& line : section)
        if (line.rfind("Verdict: ", 0) == 0) verdict = line.substr(9);
    if (!VerdictFits(verdict, console, exitCode))
        return "the log's verdict \"" + verdict + "\" is not the console's";
    if (expected == nullptr) return "";
    size_t at = 0;
    // The position only moves forward and each piece uses up its line, so two pieces found on one
    // line do not both match there; the second needs a later line. Lines between matches are
    // ignored.
    for (const std::string& piece : *expected) {
        while (at < section.size() && !Contains(section[at], piece)) ++at;
        if (at == section.size()) {
            std::string text;
            for (const std::string& line : section) text += "  " + line + "\n";
            return "no line (in order) holds \"" + piece + "\"; the section:\n" + text;
        }
        ++at;
    }
    return "";
}
