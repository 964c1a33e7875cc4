/*
 * Reads a text table into rows, one line at a time. ReadScenarioTable trims each line, skips
 * blanks and comments, and either stores a definition or has Expand fill in the names and ReadRow
 * split the result into fields. Definitions are expanded when stored, so a name has to be defined
 * above its first use. The first bad line ends the reading, and rows read before it stay in the
 * caller's vector.
 */
#include "scenario_table.h"

#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace {

std::string Trim(const std::string& text) {
    size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return "";
    size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

std::vector<std::string> Words(const std::string& text) {
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

// Empty parts are kept, so n separators give n + 1 parts. Separators cannot share a space: "a | |
// b" splits at " | " into "a" and "| b", which is why an empty field needs a mark of its own.
std::vector<std::string> SplitAt(const std::string& text, const std::string& separator) {
    std::vector<std::string> parts;
    size_t from = 0;
    for (size_t at; (at = text.find(separator, from)) != std::string::npos; from = at + separator.size()) {
        parts.push_back(Trim(text.substr(from, at - from)));
    }
    parts.push_back(Trim(text.substr(from)));
    return parts;
}

// {NAME} replaced by its definition; false for a name not defined.
bool Expand(const std::string& text, const std::map<std::string, std::string>& definitions, std::string* expanded,
            std::string* problem) {
    expanded->clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '{') {
            *expanded += text[i];
            continue;
        }
        size_t close = text.find('}', i);
        // A brace that is never closed gives the empty name, which no definition can have, so it
        // is refused below.
        std::string name = close == std::string::npos ? "" : text.substr(i + 1, close - i - 1);
        auto found = definitions.find(name);
        if (found == definitions.end()) {
            *problem = "{" + name + "} is not defined";
            return false;
        }
        *expanded += found->second;
        // Moves past the closing brace; the text put in is not scanned again, as it was expanded
        // when it was defined.
        i = close;
    }
    return true;
}

bool ReadRow(const std::string& line, TableRow* row, std::string* problem) {
    std::vector<std::string> fields = SplitAt(line, " | ");
    // Counted after expansion, so a definition may supply several fields at once.
    if (fields.size() != 8) {
        *problem = "a row has 8 fields, this one " + std::to_string(fields.size());
        return false;
    }
    row->name = fields[0];
    if (Words(row->name).size() != 1) {
        *problem = "the name is one word";
        return false;
    }
    if (fields[1] != "-") row->arguments = Words(fields[1]);
    for (const std::string& word : Words(fields[2])) {
        size_t equals = word.find('=');
        // "CONFIRM=OK" gives the name CONFIRM and the answer OK; "CONFIRM" alone leaves the answer
        // empty. An equals sign with nothing after it is refused below.
        TableBox box{word.substr(0, equals), equals == std::string::npos ? "" : word.substr(equals + 1)};
        if (equals != std::string::npos && box.answer != "OK" && box.answer != "CANCEL" && box.answer != "YES" &&
            box.answer != "NO") {
            *problem = "the answer " + box.answer + " is not OK, CANCEL, YES or NO";
            return false;
        }
        row->boxes.push_back(box);
    }
    if (fields[3] != "0" && fields[3] != "-1") {
        *problem = "the exit code is 0 or -1";
        return false;
    }
    // Cannot throw, since only "0" and "-1" get this far.
    row->exitCode = std::stoi(fields[3]);
    row->console = Words(fields[4]);
    if (fields[5] != "-") row->commands = SplitAt(fields[5], " ; ");
    if (fields[6] != "-") {
        // Joined again with single spaces, so extra spacing in the table does not affect the
        // comparison.
        for (const std::string& word : Words(fields[6])) row->calls += (row->calls.empty() ? "" : " ") + word;
    }
    row->machine = fields[7];
    return true;
}

}  // namespace

std::string ScenarioTablePath() {
    return STORESHIFT_SCENARIO_TABLE;
}

bool ReadScenarioTable(const std::string& path, std::vector<TableRow>* rows, std::string* problem) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *problem = path + ": cannot be read";
        return false;
    }
    std::map<std::string, std::string> definitions;
    std::set<std::string> names;
    int number = 0;
    for (std::string raw; std::getline(in, raw);) {
        // Counts blank and comment lines too, so the number in a message is the line's place in
        // the file.
        ++number;
        std::string line = Trim(raw);
        if (line.empty() || line[0] == '#') continue;
        std::string expanded, why;
        bool read = false;
        if (line.rfind("define ", 0) == 0) {
            std::string rest = Trim(line.substr(7));
            // "define A x y" gives the name A and the text "x y".
            std::string name = rest.substr(0, rest.find(' '));
            std::string text = rest.size() > name.size() ? Trim(rest.substr(name.size())) : "";
            // Expand runs only once the name and text have passed, so an empty reason afterwards
            // means the definition itself was malformed or repeated.
            read = !name.empty() && !text.empty() && definitions.count(name) == 0 &&
                   Expand(text, definitions, &expanded, &why);
            if (read) definitions[name] = expanded;
            if (!read && why.empty()) why = "a definition names something new and gives its text";
        } else {
            TableRow row{};
            row.line = number;
            read = Expand(line, definitions, &expanded, &why) && ReadRow(expanded, &row, &why);
            // The insertion fails for a name already in the set, which turns a row that read well
            // into an error.
            if (read && !names.insert(row.name).second) {
                read = false;
                why = "a second row named " + row.name;
            }
            if (read) rows->push_back(row);
        }
        if (!read) {
            *problem = path + ":" + std::to_string(number) + ": " + why;
            return false;
        }
    }
    return true;
}
