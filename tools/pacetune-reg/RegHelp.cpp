#include "RegHelp.h"

namespace regtool {

namespace {

const char* const kKeyHelp =
    "  KEY    ROOT\\SubKey\\..., where ROOT is HKLM, HKCU, HKCR, HKU or HKCC, or a\n"
    "         long form such as HKEY_LOCAL_MACHINE. Names ignore case.\n";

const char* const kQueryHelp =
    "pacetune-reg query KEY [/v NAME | /ve] [/s] [/se SEPARATOR] [/z]\n"
    "                   [/reg:32 | /reg:64]\n"
    "pacetune-reg query KEY /f DATA [/v] [/k | /d] [/c] [/e] [/t TYPES] [/s]\n"
    "                   [/se SEPARATOR] [/z] [/reg:32 | /reg:64]\n"
    "\n"
    "Lists the values of KEY and the names of the keys right below it.\n"
    "\n"
    "  /v NAME  only the value NAME; with /s, the value NAME in KEY and in every key\n"
    "           below it.\n"
    "  /ve      only the default (unnamed) value; with /s, in every key.\n"
    "  /s       the keys below KEY too, all the way down, each with its values.\n"
    "  /se      the character shown between the strings of REG_MULTI_SZ data (\\0\n"
    "           when not given).\n"
    "  /z       the number of each type after its name, as in REG_SZ (1).\n"
    "  /f DATA  searches the values of KEY and the names of the keys right below it\n"
    "           (with /s, of every key below it) for DATA, in any case. DATA is\n"
    "           plain text; * alone, or no DATA, matches everything.\n"
    "  /k       searches key names only; /d value data only; /v without NAME value\n"
    "           names only. /v goes with /k or /d to search both.\n"
    "  /c       searches case-sensitively.\n"
    "  /e       matches whole names or data only, not a part of them.\n"
    "  /t       searches only values of the TYPES, parted by commas, such as\n"
    "           REG_SZ,REG_DWORD; key names are then not searched.\n"
    "  /d, /c, /e and /t without /f search as /f * does.\n"
    "\n"
    "Data shows as text for string types, 0x and hexadecimal digits for REG_DWORD\n"
    "and REG_QWORD, and hexadecimal bytes for the others; /f /d searches that text.\n"
    "A search, and /v NAME or /ve with /s, ends with \"End of search: N match(es)\n"
    "found.\" and exits 1 when it found nothing.\n";

const char* const kAddHelp =
    "pacetune-reg add KEY [/v NAME | /ve] [/t TYPE] [/s SEPARATOR] [/d DATA] [/f]\n"
    "                 [/reg:32 | /reg:64]\n"
    "\n"
    "Creates KEY, with the keys above it that are missing, and sets one of its\n"
    "values.\n"
    "\n"
    "  /v NAME  the value NAME; /ve the default (unnamed) value.\n"
    "  /t       REG_SZ (when not given), REG_EXPAND_SZ, REG_MULTI_SZ, REG_DWORD,\n"
    "           REG_QWORD, REG_BINARY or REG_NONE.\n"
    "  /s       the one character that parts the strings of REG_MULTI_SZ data (\\0\n"
    "           when not given).\n"
    "  /d       the data: text for string types, a decimal or 0x number for\n"
    "           REG_DWORD and REG_QWORD, hexadecimal digits for REG_BINARY and\n"
    "           REG_NONE.\n"
    "  /f       overwrites an existing value without asking.\n"
    "\n"
    "Without /f, a value that exists already is overwritten only after the question\n"
    "\"Value NAME exists, overwrite(Yes/No)?\" is answered on standard input with a\n"
    "word starting with y. An answer starting with n changes nothing; other answers\n"
    "are asked again. At the end of the input nothing changes and the exit status\n"
    "is 1.\n";

const char* const kDeleteHelp =
    "pacetune-reg delete KEY [/v NAME | /ve | /va] [/f] [/reg:32 | /reg:64]\n"
    "\n"
    "Deletes KEY with every key and value below it, or only some of its values.\n"
    "\n"
    "  /v NAME  the value NAME; /ve the default (unnamed) value; /va every value of\n"
    "           KEY, leaving the keys below it.\n"
    "  /f       deletes without asking.\n"
    "\n"
    "Without /f, pacetune-reg first asks on standard input \"Permanently delete the\n"
    "registry key KEY (Yes/No)?\", \"Delete the registry value NAME (Yes/No)?\" or\n"
    "\"Delete all values under the registry key KEY (Yes/No)?\". An answer starting\n"
    "with y deletes, one starting with n changes nothing; other answers are asked\n"
    "again. At the end of the input nothing changes and the exit status is 1.\n";

const char* const kExportHelp =
    "pacetune-reg export KEY FILE [/y] [/reg:32 | /reg:64]\n"
    "\n"
    "Writes KEY and everything below it to FILE as regedit writes registration\n"
    "files: Windows Registry Editor Version 5.00, UTF-16LE text after a byte order\n"
    "mark, with CRLF line ends.\n"
    "\n"
    "  /y       overwrites an existing FILE.\n";

const char* const kImportHelp =
    "pacetune-reg import FILE [/reg:32 | /reg:64]\n"
    "\n"
    "Applies a registration file, REGEDIT4 or Windows Registry Editor Version 5.00\n"
    "(UTF-16 or UTF-8), with [-KEY] and \"name\"=- deleting. REGEDIT4 text that is not\n"
    "UTF-8 is read as Latin-1. The whole file is checked first, and nothing changes\n"
    "unless all of it can be done.\n";

const char* const kDenyHelp =
    "pacetune-reg deny KEY\n"
    "\n"
    "Makes KEY refuse writing, as an access list would.\n";

const char* const kAllowHelp =
    "pacetune-reg allow KEY\n"
    "\n"
    "Lifts what deny did to KEY.\n";

const char* const kCheckHelp =
    "pacetune-reg check\n"
    "\n"
    "Reads the whole hive and reports any damage that SQLite or the hive's own rules\n"
    "find. A damaged hive is not written to. Exits 1 when the hive is damaged or\n"
    "missing.\n";

}  // namespace

QString toolHelp(const QString& hivePath) {
    return QStringLiteral(
               "pacetune-reg reads and changes the registry hive of pacetune, with the\n"
               "commands of reg.exe.\n"
               "\n"
               "  pacetune-reg query KEY [/v NAME | /ve] [/s] [/se SEPARATOR] [/z]\n"
               "  pacetune-reg query KEY /f DATA [/v] [/k | /d] [/c] [/e] [/t TYPES] [/s]\n"
               "  pacetune-reg add KEY [/v NAME | /ve] [/t TYPE] [/s SEPARATOR] [/d DATA] [/f]\n"
               "  pacetune-reg delete KEY [/v NAME | /ve | /va] [/f]\n"
               "  pacetune-reg export KEY FILE [/y]\n"
               "  pacetune-reg import FILE\n"
               "  pacetune-reg deny KEY\n"
               "  pacetune-reg allow KEY\n"
               "  pacetune-reg check\n"
               "  pacetune-reg --version\n"
               "\n") +
           QLatin1String(kKeyHelp) +
           QStringLiteral(
               "\n"
               "\"pacetune-reg COMMAND /?\" tells all about one command. add over an existing\n"
               "value, and delete, ask \"(Yes/No)?\" on standard input unless /f is given.\n"
               "export writes Windows Registry Editor Version 5.00 files (UTF-16LE);\n"
               "import reads those and REGEDIT4 files.\n"
               "\n"
               "Where pacetune-reg differs from reg.exe on purpose:\n"
               "  - It works on the hive file named below, never on a Windows registry,\n"
               "    and cannot reach the keys of other computers (\\\\COMPUTER\\KEY).\n"
               "  - /reg:32 and /reg:64 are taken and change nothing: the hive has one view.\n"
               "  - deny, allow and check are its own; copy, save, restore, load, unload,\n"
               "    compare and flags are missing.\n"
               "  - add writes the types REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ, REG_DWORD,\n"
               "    REG_QWORD, REG_BINARY and REG_NONE only.\n"
               "  - A question that meets the end of standard input changes nothing and\n"
               "    ends with exit status 1.\n"
               "  - query /f takes DATA as plain text, where only * alone matches\n"
               "    everything.\n"
               "  - export takes any FILE name, not only names ending in .reg, and refuses\n"
               "    key and value names holding a line break, which no registration file\n"
               "    can carry.\n"
               "  - import changes nothing unless the whole file can be done, and reads\n"
               "    REGEDIT4 text that is not UTF-8 as Latin-1, whatever this computer's\n"
               "    code page.\n"
               "\n"
               "The hive is the file named by PACETUNE_REGISTRY, else\n"
               "$XDG_DATA_HOME/pacetune/registry.db, else ~/.local/share/pacetune/registry.db.\n"
               "Here that is %1.\n"
               "The exit status is 0 on success and 1 on any error.\n")
               .arg(hivePath);
}

QString commandHelp(const QString& command) {
    const struct {
        const char* command;
        const char* help;
    } kHelps[] = {
        {"query", kQueryHelp},   {"add", kAddHelp},       {"delete", kDeleteHelp},
        {"export", kExportHelp}, {"import", kImportHelp}, {"deny", kDenyHelp},
        {"allow", kAllowHelp},   {"check", kCheckHelp},
    };
    for (const auto& entry : kHelps) {
        if (command == QLatin1String(entry.command)) {
            const QString help = QLatin1String(entry.help);
            return help.contains(QLatin1String("KEY"))
                       ? help + QLatin1Char('\n') + QLatin1String(kKeyHelp)
                       : help;
        }
    }
    return QString();
}

}  // namespace regtool
