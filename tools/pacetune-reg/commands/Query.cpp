// SPDX-License-Identifier: MIT
// query: lists a key's values and the keys below it, one value by its name, or what a search
// with /f finds.
#include "Commands.h"

#include "Context.h"
#include "KeyTree.h"
#include "Options.h"
#include "RegSearch.h"
#include "RegText.h"

#include "platform/registry/RegistryPath.h"

using namespace platform;

namespace regtool {

namespace {

const char* const kUsage =
    "  pacetune-reg query KEY [/v NAME | /ve] [/s] [/se SEPARATOR] [/z]\n"
    "  pacetune-reg query KEY /f DATA [/v] [/k | /d] [/c] [/e] [/t TYPES] [/s]\n";

const char* const kHelp =
    "pacetune-reg query KEY [/v NAME | /ve] [/s] [/se SEPARATOR] [/z]\n"
    "                   [/reg:32 | /reg:64]\n"
    "pacetune-reg query KEY /f DATA [/v] [/k | /d] [/c] [/e] [/t TYPES] [/s]\n"
    "                   [/se SEPARATOR] [/z] [/reg:32 | /reg:64]\n"
    "\n"
    "Lists the values of KEY and the names of the keys right below it; a key without\n"
    "values shows only those names.\n"
    "\n"
    "  /v NAME  only the value NAME; with /s, the value NAME in KEY and in every key\n"
    "           below it.\n"
    "  /ve      only the default (unnamed) value, shown as (value not set) when it\n"
    "           has none; with /s, in every key.\n"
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

// As reg.exe lists a key: its name and its values, when it has any, after an empty line.
RegStatus printValues(Context& context, const Listing& listing, RegKey key, const QString& display,
                      bool* any) {
    QTextStream& out = context.out();
    out << '\n';
    RegStatus status = kErrorSuccess;
    std::uint32_t index = 0;
    for (;; ++index) {
        QString name;
        RegValue value;
        status = context.hive().enumValue(key, index, &name, &value);
        if (status != kErrorSuccess) {
            break;
        }
        if (index == 0) {
            out << display << '\n';
        }
        writeValueLine(out, name, value, listing);
    }
    *any = index > 0;
    return status == kErrorNoMoreItems ? kErrorSuccess : status;
}

void printStoredValues(Context& context, const Listing& listing,
                       const QList<HiveStoredValue>& values, const QString& display) {
    QTextStream& out = context.out();
    out << '\n' << display << '\n';
    for (const HiveStoredValue& value : values) {
        writeValueLine(out, value.name, value.value, listing);
    }
}

// Without values, only the keys below are listed, with no empty line after them; a key with
// neither shows its name.
RegStatus printKey(Context& context, const Listing& listing, RegKey key, const QString& display) {
    bool anyValue = false;
    RegStatus status = printValues(context, listing, key, display, &anyValue);
    if (status != kErrorSuccess) {
        return status;
    }
    QStringList subKeys;
    for (std::uint32_t index = 0;; ++index) {
        QString name;
        status = context.hive().enumKey(key, index, &name);
        if (status != kErrorSuccess) {
            break;
        }
        subKeys.append(name);
    }
    if (status != kErrorNoMoreItems) {
        return status;
    }
    if (!subKeys.isEmpty() && anyValue) {
        context.out() << '\n';
    }
    if (subKeys.isEmpty() && !anyValue) {
        context.out() << display << '\n';
    }
    for (const QString& name : subKeys) {
        context.out() << display << '\\' << name << '\n';
    }
    if (anyValue || subKeys.isEmpty()) {
        context.out() << '\n';
    }
    return kErrorSuccess;
}

// Prints key, shown as display, when its name or some of its values match search; adds the
// matches to *matches. nameCounts tells whether the key's own name is searched.
RegStatus searchKey(Context& context, const Listing& listing, RegKey key, const QString& display,
                    bool nameCounts, const RegSearch& search, int* matches) {
    const qsizetype slash = display.lastIndexOf(QLatin1Char('\\'));
    const bool nameMatches = nameCounts && search.matchesKey(display.mid(slash + 1));
    QString lines;
    int found = nameMatches ? 1 : 0;
    RegStatus status = kErrorSuccess;
    for (std::uint32_t index = 0; search.names || search.data; ++index) {
        QString name;
        RegValue value;
        status = context.hive().enumValue(key, index, &name, &value);
        if (status != kErrorSuccess) {
            break;
        }
        if (search.matchesValue(name, value.type, displayData(value, listing.separator))) {
            lines += valueLine(name, value, listing);
            ++found;
        }
    }
    if (status != kErrorSuccess && status != kErrorNoMoreItems) {
        return status;
    }
    // As reg.exe shows a search: each key found on a line of its own, and the values found in
    // it below it, followed by an empty line.
    if (found > 0) {
        context.out() << display << '\n';
    }
    if (!lines.isEmpty()) {
        context.out() << lines << '\n';
    }
    *matches += found;
    return kErrorSuccess;
}

// Searches key, named name, and the names of the keys right below it, or with recursive the
// whole tree below it; prints what it finds and the count of it.
int printSearch(Context& context, const Listing& listing, RegKey key, const KeyName& name,
                const RegSearch& search, bool recursive) {
    const QString display = displayKeyName(name.root, name.path);
    int matches = 0;
    RegStatus status = kErrorSuccess;
    context.out() << '\n';
    if (recursive) {
        // The name of the key searched is not searched, only those of the keys below it.
        bool top = true;
        bool tooDeep = false;
        status = walkTree(
            context.hive(), key, name,
            [&](RegKey sub, const QString& path) {
                return searchKey(context, listing, sub, displayKeyName(name.root, path),
                                 !std::exchange(top, false), search, &matches);
            },
            &tooDeep);
        if (tooDeep) {
            return failTooDeep(context, display, QStringLiteral("The search above is incomplete."));
        }
    } else {
        // Without /s the search covers what query lists: the values of the key and the names
        // of the keys right below it.
        status = searchKey(context, listing, key, display, false, search, &matches);
        for (std::uint32_t index = 0; status == kErrorSuccess; ++index) {
            QString subName;
            status = context.hive().enumKey(key, index, &subName);
            if (status == kErrorSuccess && search.matchesKey(subName)) {
                context.out() << display << '\\' << subName << '\n';
                ++matches;
            }
        }
        if (status == kErrorNoMoreItems) {
            status = kErrorSuccess;
        }
    }
    if (status != kErrorSuccess) {
        return context.failStatus(status);
    }
    context.out() << "End of search: " << matches << " match(es) found.\n";
    return matches > 0 ? 0 : 1;
}

int query(Context& context, const QStringList& arguments) {
    Arguments args;
    if (!parseArguments(context, QStringLiteral("query"), arguments,
                        {{"v", true, true},
                         {"ve", false},
                         {"s", false},
                         {"se", true},
                         {"f", true, true},
                         {"k", false},
                         {"d", false},
                         {"c", false},
                         {"e", false},
                         {"t", true},
                         {"z", false},
                         {"reg:32", false},
                         {"reg:64", false}},
                        {QStringLiteral("KEY")}, &args)) {
        return 1;
    }
    // /v NAME and /ve pick a value by its name; /f, and the switches that shape a search,
    // look through names and data.
    const bool byName = (args.has("v") && !args.bare("v")) || args.has("ve");
    const bool finds = args.has("f") || args.has("d") || args.has("c") || args.has("e");
    if (args.has("v") && args.has("ve")) {
        return context.syntaxError(QStringLiteral("Give either /v NAME or /ve, not both."));
    }
    if (args.bare("v") && !args.has("f")) {
        return context.syntaxError(QStringLiteral("The option /v needs a value after it."));
    }
    if (byName && finds) {
        return context.syntaxError(
            QStringLiteral("/v NAME and /ve find a value by its name; /f, /d, "
                           "/c and /e search for text and do not go with them."));
    }
    if (args.has("k") && !args.has("f")) {
        return context.syntaxError(QStringLiteral("/k needs /f DATA."));
    }
    if (args.has("k") && args.has("d")) {
        return context.syntaxError(QStringLiteral("Give either /k or /d, not both."));
    }
    if (args.has("se") && args.value("se").size() != 1) {
        return context.syntaxError(
            QStringLiteral("/se gives one character to show between the "
                           "strings of REG_MULTI_SZ data."));
    }
    RegSearch search;
    if (args.has("t")) {
        QString error;
        if (!parseTypeList(args.value("t"), &search.types, &error)) {
            return context.fail(error);
        }
    }
    if (byName) {
        search.pattern = args.value("v");
        search.exact = true;
        search.keys = search.data = false;
    } else {
        search.pattern = args.value("f");
        search.everything =
            !args.has("f") || args.bare("f") || search.pattern == QLatin1String("*");
        search.caseSensitive = args.has("c");
        search.exact = args.has("e");
        if (args.has("k") || args.has("d") || args.has("v")) {
            search.keys = args.has("k");
            search.data = args.has("d");
            search.names = args.has("v");
        }
    }
    const bool searching = finds || args.has("t") || (byName && args.has("s"));
    Listing listing;
    listing.separator = args.has("se") ? args.value("se") : QStringLiteral("\\0");
    listing.typeNumbers = args.has("z");
    KeyName key;
    if (!context.readKey(args.positional.at(0), &key) || !context.openHive(true)) {
        return 1;
    }
    HiveRegistry& hive = context.hive();
    // Everything listed comes from one state of the hive, whatever others write meanwhile.
    HiveSnapshot snapshot(hive);
    if (snapshot.status() != kErrorSuccess) {
        return context.failStatus(snapshot.status());
    }
    QString spelled;
    RegStatus status = storedSpelling(hive, key, &spelled);
    RegKey handle = 0;
    if (status == kErrorSuccess) {
        status = hive.openKey(key.root, key.path, 0, kKeyRead, &handle);
    }
    if (status != kErrorSuccess) {
        return context.failStatus(status);
    }
    RegKeyCloser closer(hive, handle);
    const QString display = displayKeyName(key.root, spelled);

    if (searching) {
        return printSearch(context, listing, handle, KeyName{key.root, spelled}, search,
                           args.has("s"));
    }
    if (byName) {
        QString name = args.value("v");
        RegValue value;
        status = hive.queryValue(handle, name, &value);
        if (status == kErrorFileNotFound && name.isEmpty()) {
            // As reg.exe shows a default value that was never set.
            context.out() << '\n'
                          << display << "\n    " << shownName(name) << "    REG_SZ    "
                          << "(value not set)\n\n";
            return 0;
        }
        if (status != kErrorSuccess) {
            return context.failStatus(status);
        }
        // Show the name as stored, which may differ in case from the one typed.
        QString stored;
        if (!name.isEmpty() && hive.storedValueName(handle, name, &stored) == kErrorSuccess) {
            name = stored;
        }
        context.out() << '\n' << display << '\n';
        writeValueLine(context.out(), name, value, listing);
        context.out() << '\n';
        return 0;
    }
    if (!args.has("s")) {
        status = printKey(context, listing, handle, display);
        return status == kErrorSuccess ? 0 : context.failStatus(status);
    }
    bool tooDeep = false;
    status = readTree(
        hive, handle, KeyName{key.root, spelled},
        [&](const QString& path, const QList<HiveStoredValue>& values) {
            printStoredValues(context, listing, values, displayKeyName(key.root, path));
            return kErrorSuccess;
        },
        &tooDeep);
    if (tooDeep) {
        return failTooDeep(context, display, QStringLiteral("The listing above is incomplete."));
    }
    if (status != kErrorSuccess) {
        return context.failStatus(status);
    }
    context.out() << '\n';
    return 0;
}

}  // namespace

const Command commands::kQuery{"query", query, kUsage, kHelp};

}  // namespace regtool
