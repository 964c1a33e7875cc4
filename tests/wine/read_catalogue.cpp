// storeshift-read-catalogue.exe <Storeshift.exe>: reads every string of the
// executable's STRINGTABLE back with LoadStringW and compares it with the
// catalogue's texts as the tests write them out (catalogue_texts.h), not with
// catalogue.def, from which the executable's table is built.
// It also checks that each text sits in the English (United States) table,
// language 1033, and that the executable holds no string the catalogue
// lacks. Prints one line per difference and a summary; exit code 0 when the
// two forms agree.
#include <windows.h>

#include <stdio.h>
#include <wchar.h>

#include "catalogue_texts.h"

namespace {

const WrittenMessage* const Catalogue = kWrittenCatalogue;
const size_t CatalogueSize = sizeof kWrittenCatalogue / sizeof kWrittenCatalogue[0];

// The longest text is far below this; a longer one shows as a difference.
enum { Capacity = 1024 };

const wchar_t* Expected(unsigned id)
{
    for (size_t i = 0; i < CatalogueSize; ++i)
        if (static_cast<unsigned>(Catalogue[i].id) == id)
            return Catalogue[i].text;
    return NULL;
}

// String resources live in blocks of 16 ids, block id / 16 + 1.
bool InEnglishTable(HMODULE module, unsigned id)
{
    WORD language = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
    return FindResourceExW(module, MAKEINTRESOURCEW(6), MAKEINTRESOURCEW(id / 16 + 1), language) != NULL;
}

void PrintEscaped(const wchar_t* text)
{
    for (const wchar_t* p = text; *p != L'\0'; ++p) {
        if (*p == L'\n')
            fputs("\\n", stdout);
        else if (*p == L'\t')
            fputs("\\t", stdout);
        else if (*p < 0x80)
            putchar(static_cast<char>(*p));
        else
            printf("\\u%04x", static_cast<unsigned>(*p));
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        fputs("usage: storeshift-read-catalogue <Storeshift.exe>\n", stderr);
        return 2;
    }
    HMODULE module = LoadLibraryExA(argv[1], NULL, LOAD_LIBRARY_AS_DATAFILE);
    if (module == NULL) {
        printf("cannot open %s: %lu\n", argv[1], static_cast<unsigned long>(GetLastError()));
        return 1;
    }
    int differences = 0;
    int matched = 0;
    for (unsigned id = 0; id <= 0xFFFF; ++id) {
        wchar_t loaded[Capacity];
        int length = LoadStringW(module, id, loaded, Capacity);
        const wchar_t* expected = Expected(id);
        if (length == 0 && expected == NULL)
            continue;
        if (expected == NULL) {
            printf("%u: in the executable only: \"", id);
            PrintEscaped(loaded);
            puts("\"");
            ++differences;
        } else if (length == 0) {
            printf("%u: missing from the executable\n", id);
            ++differences;
        } else if (wcscmp(loaded, expected) != 0 || static_cast<size_t>(length) != wcslen(expected)) {
            printf("%u: differs: \"", id);
            PrintEscaped(loaded);
            fputs("\" instead of \"", stdout);
            PrintEscaped(expected);
            puts("\"");
            ++differences;
        } else if (!InEnglishTable(module, id)) {
            printf("%u: not in the English (United States) table\n", id);
            ++differences;
        } else {
            ++matched;
        }
    }
    printf("%d of %u catalogue strings match, %d differences\n", matched,
           static_cast<unsigned>(CatalogueSize), differences);
    FreeLibrary(module);
    return differences == 0 && static_cast<size_t>(matched) == CatalogueSize ? 0 : 1;
}
