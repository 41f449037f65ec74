// SPDX-License-Identifier: MIT
#include "RegTool.h"

#include "RegHelp.h"

#include "platform/registry/HiveLocation.h"
#include "platform/registry/RegistryPath.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

using namespace platform;

namespace regtool {

namespace {

const QString kNotFound =
    QStringLiteral("The system was unable to find the specified registry key or value.");

QString shownName(const QString& name) {
    return name.isEmpty() ? QStringLiteral("(Default)") : name;
}

// A name as a message shows it: a very long one loses its middle.
QString shortened(const QString& name) {
    constexpr qsizetype kKept = 60;
    if (name.size() <= 2 * kKept + 40) {
        return name;
    }
    return name.left(kKept) + QStringLiteral("... (%1 characters) ...").arg(name.size()) +
           name.right(kKept);
}

bool isHelp(const QString& argument) {
    return argument == QLatin1String("/?") || argument == QLatin1String("-?") ||
           argument == QLatin1String("-h") || argument == QLatin1String("--help") ||
           argument.compare(QLatin1String("help"), Qt::CaseInsensitive) == 0;
}

// Looks like a switch the user meant, as opposed to a path such as /tmp/x.reg.
bool looksLikeOption(const QString& argument) {
    if (argument.size() < 2 ||
        (argument.at(0) != QLatin1Char('/') && argument.at(0) != QLatin1Char('-'))) {
        return false;
    }
    for (qsizetype i = 1; i < argument.size(); ++i) {
        if (!argument.at(i).isLetter()) {
            return false;
        }
    }
    return true;
}

}  // namespace

int RegTool::run(const QStringList& arguments) {
    if (arguments.isEmpty()) {
        err_ << "ERROR: Invalid syntax. No command was given.\n\n";
        return usage(err_, 1);
    }
    // Help is asked for in the place of the command, or right after it as in "add /?".
    // Anywhere else these words are key names, value names or data like any other.
    if (isHelp(arguments.first())) {
        return usage(out_, 0);
    }
    if (arguments.first() == QLatin1String("--version")) {
        out_ << "pacetune-reg " << PACETUNE_VERSION << '\n';
        return 0;
    }
    const QString command = arguments.first().toLower();
    static const QStringList kCommands = {QStringLiteral("query"),  QStringLiteral("add"),
                                          QStringLiteral("delete"), QStringLiteral("export"),
                                          QStringLiteral("import"), QStringLiteral("deny"),
                                          QStringLiteral("allow"),  QStringLiteral("check")};
    if (!kCommands.contains(command)) {
        return syntaxError(QStringLiteral("Unknown command \"%1\"; the commands are query, add, "
                                          "delete, export, import, deny, allow and check.")
                               .arg(arguments.first()));
    }
    const QStringList rest = arguments.mid(1);
    if (!rest.isEmpty() && isHelp(rest.first())) {
        return commandUsage(command);
    }
    if (command == QLatin1String("query")) {
        return query(rest);
    }
    if (command == QLatin1String("add")) {
        return add(rest);
    }
    if (command == QLatin1String("delete")) {
        return remove(rest);
    }
    if (command == QLatin1String("export")) {
        return exportKey(rest);
    }
    if (command == QLatin1String("import")) {
        return import(rest);
    }
    if (command == QLatin1String("check")) {
        return check(rest);
    }
    return setDenied(rest, command == QLatin1String("deny"));
}

int RegTool::usage(QTextStream& stream, int status) {
    stream << toolHelp(defaultHivePath());
    return status;
}

int RegTool::commandUsage(const QString& command) {
    out_ << commandHelp(command);
    return 0;
}

bool RegTool::parseArguments(const QString& command, const QStringList& arguments,
                             std::initializer_list<Option> allowed,
                             const QStringList& positionalNames, Arguments* parsed) {
    const auto find = [&](const QString& argument) -> const Option* {
        if (argument.startsWith(QLatin1Char('/')) || argument.startsWith(QLatin1Char('-'))) {
            for (const Option& candidate : allowed) {
                if (argument.mid(1).compare(QLatin1String(candidate.name), Qt::CaseInsensitive) ==
                    0) {
                    return &candidate;
                }
            }
        }
        return nullptr;
    };
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        const Option* option = find(argument);
        if (!option) {
            if (looksLikeOption(argument)) {
                syntaxError(
                    QStringLiteral("%1 does not know the option %2.").arg(command, argument));
                return false;
            }
            parsed->positional.append(argument);
            continue;
        }
        const QString name = QLatin1String(option->name);
        if (parsed->options.contains(name)) {
            syntaxError(QStringLiteral("The option /%1 is given twice.").arg(name));
            return false;
        }
        QString value;
        if (option->valueOptional && (i + 1 >= arguments.size() || find(arguments.at(i + 1)))) {
            parsed->withoutValue.insert(name);
        } else if (option->takesValue) {
            if (i + 1 >= arguments.size()) {
                syntaxError(QStringLiteral("The option /%1 needs a value after it.").arg(name));
                return false;
            }
            value = arguments.at(++i);
        }
        parsed->options.insert(name, value);
    }
    if (parsed->has("reg:32") && parsed->has("reg:64")) {
        syntaxError(QStringLiteral("Give either /reg:32 or /reg:64, not both."));
        return false;
    }
    if (parsed->positional.size() < positionalNames.size()) {
        syntaxError(
            QStringLiteral("%1 needs %2.")
                .arg(command,
                     positionalNames.mid(parsed->positional.size()).join(QStringLiteral(" and "))));
        return false;
    }
    if (parsed->positional.size() > positionalNames.size()) {
        syntaxError(QStringLiteral("Unexpected argument \"%1\".")
                        .arg(parsed->positional.at(positionalNames.size())));
        return false;
    }
    return true;
}

bool RegTool::readKey(const QString& text, KeyName* key) {
    QString error;
    if (!parseKeyName(text, key, &error)) {
        fail(error);
        return false;
    }
    return true;
}

bool RegTool::openHive(bool readOnly) {
    // Commands that only read never create the hive: without one, nothing is there to find.
    const RegStatus status = readOnly ? hive_.openIfExists() : hive_.open();
    if (status != kErrorSuccess) {
        failStatus(status);
        return false;
    }
    return true;
}

int RegTool::syntaxError(const QString& detail) {
    err_ << "ERROR: Invalid syntax. " << detail << "\nType \"pacetune-reg /?\" for usage.\n";
    return 1;
}

int RegTool::fail(const QString& message) {
    err_ << "ERROR: " << message << '\n';
    return 1;
}

int RegTool::failStatus(RegStatus status) {
    return fail(status == kErrorFileNotFound ? kNotFound : hive_.describeStatus(status));
}

RegTool::Answer RegTool::ask(const QString& question) {
    for (;;) {
        out_ << question << ' ';
        out_.flush();
        QString answer;
        const bool answered = in_.readLineInto(&answer);
        // A terminal shows the answer; else the question's line is ended here, so that the
        // output reads the same.
        if (!inputEchoes_ || !answered) {
            out_ << '\n';
        }
        if (!answered) {
            return Answer::None;
        }
        answer = answer.trimmed();
        if (answer.startsWith(QLatin1Char('y'), Qt::CaseInsensitive)) {
            return Answer::Yes;
        }
        if (answer.startsWith(QLatin1Char('n'), Qt::CaseInsensitive)) {
            return Answer::No;
        }
    }
}

int RegTool::failUnanswered() {
    return fail(
        QStringLiteral("No answer came on standard input, so nothing was changed. Add /f "
                       "to go ahead without the question."));
}

int RegTool::succeed() {
    out_ << registryStatusText(kErrorSuccess) << '\n';
    return 0;
}

RegStatus RegTool::storedSpelling(const KeyName& key, QString* spelled) {
    QStringList components;
    if (const RegStatus status = splitRegistryPath(key.path, &components)) {
        return status;
    }
    QStringList found;
    RegKey current = key.root;
    RegStatus status = kErrorSuccess;
    for (const QString& component : components) {
        QString match;
        for (std::uint32_t index = 0; status == kErrorSuccess && match.isNull(); ++index) {
            QString name;
            status = hive_.enumKey(current, index, &name);
            if (status == kErrorSuccess && foldRegistryName(name) == foldRegistryName(component)) {
                match = name;
            }
        }
        if (status == kErrorNoMoreItems) {
            status = kErrorFileNotFound;
        }
        RegKey next = 0;
        if (status == kErrorSuccess) {
            status = hive_.openKey(current, match, 0, kKeyRead, &next);
        }
        if (current != key.root) {
            hive_.closeKey(current);
        }
        if (status != kErrorSuccess) {
            return status;
        }
        current = next;
        found.append(match);
    }
    if (current != key.root) {
        hive_.closeKey(current);
    }
    *spelled = found.join(QLatin1Char('\\'));
    return kErrorSuccess;
}

QString RegTool::shownData(const RegValue& value) const {
    return displayData(value, listing_.separator);
}

QString RegTool::valueLine(const QString& name, const RegValue& value) const {
    const QString type = listing_.typeNumbers
                             ? QStringLiteral("%1 (%2)").arg(typeName(value.type)).arg(value.type)
                             : typeName(value.type);
    return QStringLiteral("    %1    %2    %3\n").arg(shownName(name), type, shownData(value));
}

RegStatus RegTool::printValues(RegKey key, const QString& display) {
    out_ << '\n' << display << '\n';
    RegStatus status = kErrorSuccess;
    for (std::uint32_t index = 0;; ++index) {
        QString name;
        RegValue value;
        status = hive_.enumValue(key, index, &name, &value);
        if (status != kErrorSuccess) {
            break;
        }
        out_ << valueLine(name, value);
    }
    return status == kErrorNoMoreItems ? kErrorSuccess : status;
}

RegStatus RegTool::printKey(RegKey key, const QString& display) {
    RegStatus status = printValues(key, display);
    if (status != kErrorSuccess) {
        return status;
    }
    QStringList subKeys;
    for (std::uint32_t index = 0;; ++index) {
        QString name;
        status = hive_.enumKey(key, index, &name);
        if (status != kErrorSuccess) {
            break;
        }
        subKeys.append(name);
    }
    if (status != kErrorNoMoreItems) {
        return status;
    }
    if (!subKeys.isEmpty()) {
        out_ << '\n';
    }
    for (const QString& name : subKeys) {
        out_ << display << '\\' << name << '\n';
    }
    return kErrorSuccess;
}

RegStatus RegTool::searchKey(RegKey key, const QString& display, bool nameCounts,
                             const RegSearch& search, int* matches) {
    const qsizetype slash = display.lastIndexOf(QLatin1Char('\\'));
    const bool nameMatches = nameCounts && search.matchesKey(display.mid(slash + 1));
    QString lines;
    int found = nameMatches ? 1 : 0;
    RegStatus status = kErrorSuccess;
    for (std::uint32_t index = 0; search.names || search.data; ++index) {
        QString name;
        RegValue value;
        status = hive_.enumValue(key, index, &name, &value);
        if (status != kErrorSuccess) {
            break;
        }
        if (search.matchesValue(name, value.type, shownData(value))) {
            lines += valueLine(name, value);
            ++found;
        }
    }
    if (status != kErrorSuccess && status != kErrorNoMoreItems) {
        return status;
    }
    // As reg.exe shows a search: each key found on a line of its own, and the values found in
    // it below it, followed by an empty line.
    if (found > 0) {
        out_ << display << '\n';
    }
    if (!lines.isEmpty()) {
        out_ << lines << '\n';
    }
    *matches += found;
    return kErrorSuccess;
}

int RegTool::printSearch(RegKey key, const KeyName& name, const RegSearch& search, bool recursive) {
    const QString display = displayKeyName(name.root, name.path);
    int matches = 0;
    RegStatus status = kErrorSuccess;
    out_ << '\n';
    if (recursive) {
        // The name of the key searched is not searched, only those of the keys below it.
        bool top = true;
        bool tooDeep = false;
        status = walkTree(
            key, name,
            [&](RegKey sub, const QString& path) {
                return searchKey(sub, displayKeyName(name.root, path), !std::exchange(top, false),
                                 search, &matches);
            },
            &tooDeep);
        if (tooDeep) {
            return failTooDeep(display, QStringLiteral("The search above is incomplete."));
        }
    } else {
        // Without /s the search covers what query lists: the values of the key and the names
        // of the keys right below it.
        status = searchKey(key, display, false, search, &matches);
        for (std::uint32_t index = 0; status == kErrorSuccess; ++index) {
            QString subName;
            status = hive_.enumKey(key, index, &subName);
            if (status == kErrorSuccess && search.matchesKey(subName)) {
                out_ << display << '\\' << subName << '\n';
                ++matches;
            }
        }
        if (status == kErrorNoMoreItems) {
            status = kErrorSuccess;
        }
    }
    if (status != kErrorSuccess) {
        return failStatus(status);
    }
    out_ << "End of search: " << matches << " match(es) found.\n";
    return matches > 0 ? 0 : 1;
}

RegStatus RegTool::walkTree(RegKey key, const KeyName& name,
                            const std::function<RegStatus(RegKey, const QString&)>& visit,
                            bool* tooDeep) {
    // The open keys from the top down to the one being listed, kept here rather than on the
    // call stack so that no tree is too deep to walk.
    struct Level {
        RegKey key;
        qsizetype pathLength;
        std::uint32_t next;
    };
    *tooDeep = false;
    QString path = name.path;
    const qsizetype topDepth = path.isEmpty() ? 0 : path.count(QLatin1Char('\\')) + 1;
    if (topDepth > kMaxKeyDepth) {
        *tooDeep = true;
        return kErrorInvalidParameter;
    }
    RegStatus status = visit(key, path);
    QList<Level> levels{Level{key, path.size(), 0}};
    while (status == kErrorSuccess && !levels.isEmpty()) {
        const RegKey parent = levels.last().key;
        QString subName;
        status = hive_.enumKey(parent, levels.last().next++, &subName);
        if (status == kErrorNoMoreItems) {
            if (levels.size() > 1) {
                hive_.closeKey(parent);
            }
            levels.removeLast();
            if (!levels.isEmpty()) {
                path.truncate(levels.last().pathLength);
            }
            status = kErrorSuccess;
            continue;
        }
        if (status == kErrorSuccess && topDepth + levels.size() > kMaxKeyDepth) {
            *tooDeep = true;
            status = kErrorInvalidParameter;
        }
        RegKey sub = 0;
        if (status == kErrorSuccess) {
            status = hive_.openKey(parent, subName, 0, kKeyRead, &sub);
        }
        if (status == kErrorSuccess) {
            path += path.isEmpty() ? subName : QLatin1Char('\\') + subName;
            levels.append(Level{sub, path.size(), 0});
            status = visit(sub, path);
        }
    }
    for (qsizetype i = 1; i < levels.size(); ++i) {
        hive_.closeKey(levels.at(i).key);
    }
    return status;
}

int RegTool::failTooDeep(const QString& display, const QString& consequence) {
    return fail(QStringLiteral("%1 holds keys more than %2 levels below their root key, which the "
                               "registry does not allow; the hive was changed by other means "
                               "than its registry calls, and pacetune-reg delete can remove "
                               "them. %3")
                    .arg(display)
                    .arg(kMaxKeyDepth)
                    .arg(consequence));
}

int RegTool::query(const QStringList& arguments) {
    Arguments args;
    if (!parseArguments(QStringLiteral("query"), arguments,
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
        return syntaxError(QStringLiteral("Give either /v NAME or /ve, not both."));
    }
    if (args.bare("v") && !args.has("f")) {
        return syntaxError(QStringLiteral("The option /v needs a value after it."));
    }
    if (byName && finds) {
        return syntaxError(
            QStringLiteral("/v NAME and /ve find a value by its name; /f, /d, "
                           "/c and /e search for text and do not go with them."));
    }
    if (args.has("k") && !args.has("f")) {
        return syntaxError(QStringLiteral("/k needs /f DATA."));
    }
    if (args.has("k") && args.has("d")) {
        return syntaxError(QStringLiteral("Give either /k or /d, not both."));
    }
    if (args.has("se") && args.value("se").size() != 1) {
        return syntaxError(
            QStringLiteral("/se gives one character to show between the "
                           "strings of REG_MULTI_SZ data."));
    }
    RegSearch search;
    if (args.has("t")) {
        QString error;
        if (!parseTypeList(args.value("t"), &search.types, &error)) {
            return fail(error);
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
    listing_.separator = args.has("se") ? args.value("se") : QStringLiteral("\\0");
    listing_.typeNumbers = args.has("z");
    KeyName key;
    if (!readKey(args.positional.at(0), &key) || !openHive(true)) {
        return 1;
    }
    // Everything listed comes from one state of the hive, whatever others write meanwhile.
    HiveSnapshot snapshot(hive_);
    if (snapshot.status() != kErrorSuccess) {
        return failStatus(snapshot.status());
    }
    QString spelled;
    RegStatus status = storedSpelling(key, &spelled);
    RegKey handle = 0;
    if (status == kErrorSuccess) {
        status = hive_.openKey(key.root, key.path, 0, kKeyRead, &handle);
    }
    if (status != kErrorSuccess) {
        return failStatus(status);
    }
    RegKeyCloser closer(hive_, handle);
    const QString display = displayKeyName(key.root, spelled);

    if (searching) {
        return printSearch(handle, KeyName{key.root, spelled}, search, args.has("s"));
    }
    if (byName) {
        QString name = args.value("v");
        RegValue value;
        status = hive_.queryValue(handle, name, &value);
        if (status != kErrorSuccess) {
            return failStatus(status);
        }
        // Show the name as stored, which may differ in case from the one typed.
        for (std::uint32_t index = 0; !name.isEmpty(); ++index) {
            QString stored;
            if (hive_.enumValue(handle, index, &stored, nullptr) != kErrorSuccess) {
                break;
            }
            if (foldRegistryName(stored) == foldRegistryName(name)) {
                name = stored;
                break;
            }
        }
        out_ << '\n' << display << '\n' << valueLine(name, value) << '\n';
        return 0;
    }
    if (!args.has("s")) {
        status = printKey(handle, display);
    } else {
        bool tooDeep = false;
        status = walkTree(
            handle, KeyName{key.root, spelled},
            [&](RegKey sub, const QString& path) {
                return printValues(sub, displayKeyName(key.root, path));
            },
            &tooDeep);
        if (tooDeep) {
            return failTooDeep(display, QStringLiteral("The listing above is incomplete."));
        }
    }
    if (status != kErrorSuccess) {
        return failStatus(status);
    }
    out_ << '\n';
    return 0;
}

int RegTool::add(const QStringList& arguments) {
    Arguments args;
    if (!parseArguments(QStringLiteral("add"), arguments,
                        {{"v", true},
                         {"ve", false},
                         {"t", true},
                         {"s", true},
                         {"d", true},
                         {"f", false},
                         {"reg:32", false},
                         {"reg:64", false}},
                        {QStringLiteral("KEY")}, &args)) {
        return 1;
    }
    const bool setsValue = args.has("v") || args.has("ve");
    if (args.has("v") && args.has("ve")) {
        return syntaxError(QStringLiteral("Give either /v NAME or /ve, not both."));
    }
    if (!setsValue && (args.has("t") || args.has("d") || args.has("s"))) {
        return syntaxError(QStringLiteral("/t, /d and /s need /v NAME or /ve."));
    }
    if (args.has("v") && args.value("v").isEmpty()) {
        return syntaxError(QStringLiteral("/v needs a name; the default value is /ve."));
    }
    RegType type = kRegSz;
    if (args.has("t") && !parseTypeName(args.value("t"), &type)) {
        return fail(QStringLiteral("Invalid type \"%1\": use REG_SZ, REG_EXPAND_SZ, "
                                   "REG_MULTI_SZ, REG_DWORD, REG_QWORD, REG_BINARY or REG_NONE.")
                        .arg(args.value("t")));
    }
    QChar separator;
    if (args.has("s")) {
        if (type != kRegMultiSz || args.value("s").size() != 1) {
            return syntaxError(
                QStringLiteral("/s gives one character that parts the strings "
                               "of REG_MULTI_SZ data."));
        }
        separator = args.value("s").at(0);
    }
    QByteArray data;
    QString error;
    if (setsValue && !parseData(type, args.value("d"), separator, &data, &error)) {
        return fail(error);
    }
    KeyName key;
    if (!readKey(args.positional.at(0), &key) || !openHive()) {
        return 1;
    }

    const QString name = args.value("v");
    bool force = args.has("f");
    bool refused = false;
    const auto write = [&] {
        refused = false;
        return hive_.transact([&] {
            RegKey handle = 0;
            const RegAccess access = setsValue ? kKeyRead | kKeyWrite : kKeyRead;
            RegStatus result = hive_.createKey(key.root, key.path, access, &handle);
            if (result != kErrorSuccess || !setsValue) {
                hive_.closeKey(handle);
                return result;
            }
            RegKeyCloser closer(hive_, handle);
            result = hive_.queryValue(handle, name, nullptr);
            if (result == kErrorSuccess && !force) {
                refused = true;
                return kErrorSuccess;
            }
            if (result != kErrorSuccess && result != kErrorFileNotFound) {
                return result;
            }
            return hive_.setValue(handle, name, RegValue{type, data});
        });
    };
    RegStatus status = write();
    // The question waits for a person, so it is asked outside the write, which then runs
    // again with the answer.
    if (status == kErrorSuccess && refused) {
        switch (ask(QStringLiteral("Value %1 exists, overwrite(Yes/No)?").arg(shownName(name)))) {
            case Answer::Yes:
                force = true;
                status = write();
                break;
            case Answer::No:
                return 0;
            case Answer::None:
                return failUnanswered();
        }
    }
    return status == kErrorSuccess ? succeed() : failStatus(status);
}

int RegTool::remove(const QStringList& arguments) {
    Arguments args;
    if (!parseArguments(QStringLiteral("delete"), arguments,
                        {{"v", true},
                         {"ve", false},
                         {"va", false},
                         {"f", false},
                         {"reg:32", false},
                         {"reg:64", false}},
                        {QStringLiteral("KEY")}, &args)) {
        return 1;
    }
    if (int(args.has("v")) + int(args.has("ve")) + int(args.has("va")) > 1) {
        return syntaxError(QStringLiteral("Give only one of /v NAME, /ve and /va."));
    }
    KeyName key;
    if (!readKey(args.positional.at(0), &key)) {
        return 1;
    }
    const bool wholeKey = !args.has("v") && !args.has("ve") && !args.has("va");
    if (wholeKey && key.path.isEmpty()) {
        return fail(QStringLiteral("%1 is a root key, which cannot be deleted.")
                        .arg(rootKeyName(key.root)));
    }
    if (!args.has("f")) {
        const QString display = displayKeyName(key.root, key.path);
        const QString question =
            wholeKey
                ? QStringLiteral("Permanently delete the registry key %1 (Yes/No)?").arg(display)
            : args.has("va")
                ? QStringLiteral("Delete all values under the registry key %1 (Yes/No)?")
                      .arg(display)
                : QStringLiteral("Delete the registry value %1 (Yes/No)?")
                      .arg(shownName(args.value("v")));
        switch (ask(question)) {
            case Answer::Yes:
                break;
            case Answer::No:
                return 0;
            case Answer::None:
                return failUnanswered();
        }
    }
    if (!openHive()) {
        return 1;
    }

    RegStatus status = kErrorSuccess;
    if (wholeKey) {
        status = hive_.deleteTree(key.root, key.path);
    } else {
        status = hive_.transact([&] {
            RegKey handle = 0;
            RegStatus result =
                hive_.openKey(key.root, key.path, 0, kKeyQueryValue | kKeySetValue, &handle);
            if (result != kErrorSuccess) {
                return result;
            }
            RegKeyCloser closer(hive_, handle);
            if (!args.has("va")) {
                return hive_.deleteValue(handle, args.value("v"));
            }
            QStringList names;
            for (std::uint32_t index = 0;; ++index) {
                QString name;
                result = hive_.enumValue(handle, index, &name, nullptr);
                if (result != kErrorSuccess) {
                    break;
                }
                names.append(name);
            }
            if (result != kErrorNoMoreItems) {
                return result;
            }
            for (const QString& name : names) {
                if ((result = hive_.deleteValue(handle, name)) != kErrorSuccess) {
                    return result;
                }
            }
            return kErrorSuccess;
        });
    }
    return status == kErrorSuccess ? succeed() : failStatus(status);
}

int RegTool::exportKey(const QStringList& arguments) {
    Arguments args;
    if (!parseArguments(QStringLiteral("export"), arguments,
                        {{"y", false}, {"reg:32", false}, {"reg:64", false}},
                        {QStringLiteral("KEY"), QStringLiteral("FILE")}, &args)) {
        return 1;
    }
    KeyName key;
    if (!readKey(args.positional.at(0), &key)) {
        return 1;
    }
    const QString fileName = args.positional.at(1);
    if (QFileInfo::exists(fileName) && !args.has("y")) {
        return fail(QStringLiteral("%1 already exists. Add /y to overwrite it.").arg(fileName));
    }
    if (!openHive(true)) {
        return 1;
    }
    if (hive_.holdsFile(fileName)) {
        return fail(QStringLiteral("%1 is the registry hive itself (or one of its files), which "
                                   "an export must not overwrite. Nothing was exported.")
                        .arg(fileName));
    }
    HiveSnapshot snapshot(hive_);
    if (snapshot.status() != kErrorSuccess) {
        return failStatus(snapshot.status());
    }
    KeyName stored{key.root, QString()};
    RegStatus status = storedSpelling(key, &stored.path);
    RegKey handle = 0;
    if (status == kErrorSuccess) {
        status = hive_.openKey(key.root, key.path, 0, kKeyRead, &handle);
    }
    QList<RegFileSection> sections;
    bool tooDeep = false;
    if (status == kErrorSuccess) {
        status = walkTree(
            handle, stored,
            [&](RegKey sub, const QString& path) {
                RegFileSection section;
                section.root = key.root;
                section.path = path;
                RegStatus result = kErrorSuccess;
                for (std::uint32_t index = 0;; ++index) {
                    RegFileValue value;
                    result = hive_.enumValue(sub, index, &value.name, &value.value);
                    if (result != kErrorSuccess) {
                        break;
                    }
                    section.values.append(value);
                }
                sections.append(section);
                return result == kErrorNoMoreItems ? kErrorSuccess : result;
            },
            &tooDeep);
        hive_.closeKey(handle);
    }
    if (tooDeep) {
        return failTooDeep(displayKeyName(key.root, stored.path),
                           QStringLiteral("Nothing was exported."));
    }
    if (status != kErrorSuccess) {
        return failStatus(status);
    }
    QByteArray bytes;
    QString error;
    if (!formatRegFile(sections, &bytes, &error)) {
        return fail(error + QStringLiteral(" Nothing was exported."));
    }
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        return fail(QStringLiteral("Cannot write %1: %2.").arg(fileName, file.errorString()));
    }
    return succeed();
}

int RegTool::import(const QStringList& arguments) {
    Arguments args;
    if (!parseArguments(QStringLiteral("import"), arguments, {{"reg:32", false}, {"reg:64", false}},
                        {QStringLiteral("FILE")}, &args)) {
        return 1;
    }
    const QString fileName = args.positional.at(0);
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        return fail(QStringLiteral("Cannot read %1: %2.").arg(fileName, file.errorString()));
    }
    // The file is read twice, a line at a time: once to check all of it before the hive is
    // touched, once to carry it out, all in one transaction.
    const auto rewind = [&] {
        return file.seek(0)
                   ? true
                   : fail(
                         QStringLiteral("Cannot read %1: %2.").arg(fileName, file.errorString())) ==
                         0;
    };
    bool latin1 = false;
    for (bool checked = false; !checked;) {
        RegFileReader reader(file, latin1);
        RegFileReader::Step step;
        while ((step = reader.next()) == RegFileReader::Step::Section ||
               step == RegFileReader::Step::Value) {
        }
        if (step == RegFileReader::Step::Error && reader.wantsLatin1() && !latin1) {
            latin1 = true;
            if (!rewind()) {
                return 1;
            }
            continue;
        }
        if (step == RegFileReader::Step::Error) {
            return fail(QStringLiteral("%1:%2: %3. Nothing was imported.")
                            .arg(fileName)
                            .arg(reader.error().line)
                            .arg(reader.error().message));
        }
        checked = true;
    }
    if (!rewind() || !openHive()) {
        return 1;
    }

    int failedLine = 0;
    QString failedWhat;
    const RegStatus status = hive_.transact([&] {
        RegFileReader reader(file, latin1);
        RegKey handle = 0;
        QString display;
        RegStatus result = kErrorSuccess;
        for (RegFileReader::Step step = reader.next();
             result == kErrorSuccess && step != RegFileReader::Step::End; step = reader.next()) {
            if (step == RegFileReader::Step::Error) {
                // The file changed since it was checked.
                failedLine = reader.error().line;
                failedWhat = reader.error().message;
                result = kErrorInvalidParameter;
                break;
            }
            if (step == RegFileReader::Step::Section) {
                const RegFileSection& section = reader.section();
                if (handle) {
                    hive_.closeKey(handle);
                    handle = 0;
                }
                display = shortened(displayKeyName(section.root, section.path));
                failedLine = section.line;
                if (section.remove) {
                    failedWhat = QStringLiteral("cannot delete %1").arg(display);
                    result = hive_.deleteTree(section.root, section.path);
                    if (result == kErrorFileNotFound) {
                        result = kErrorSuccess;
                    }
                    continue;
                }
                failedWhat = QStringLiteral("cannot create %1").arg(display);
                result = hive_.createKey(section.root, section.path, kKeyRead | kKeyWrite, &handle);
                continue;
            }
            const RegFileValue& value = reader.value();
            failedLine = value.line;
            failedWhat = QStringLiteral("cannot %1 the value %2 in %3")
                             .arg(value.remove ? QStringLiteral("delete") : QStringLiteral("write"),
                                  shortened(shownName(value.name)), display);
            result = value.remove ? hive_.deleteValue(handle, value.name)
                                  : hive_.setValue(handle, value.name, value.value);
            if (value.remove && result == kErrorFileNotFound) {
                result = kErrorSuccess;
            }
        }
        if (handle) {
            hive_.closeKey(handle);
        }
        if (result == kErrorSuccess) {
            failedLine = 0;
        }
        return result;
    });
    if (status != kErrorSuccess) {
        const QString why = hive_.describeStatus(status);
        return fail(failedLine ? QStringLiteral("%1:%2: %3: %4 Nothing was imported.")
                                     .arg(fileName)
                                     .arg(failedLine)
                                     .arg(failedWhat, why)
                               : why + QStringLiteral(" Nothing was imported."));
    }
    return succeed();
}

int RegTool::setDenied(const QStringList& arguments, bool denied) {
    Arguments args;
    if (!parseArguments(denied ? QStringLiteral("deny") : QStringLiteral("allow"), arguments, {},
                        {QStringLiteral("KEY")}, &args)) {
        return 1;
    }
    KeyName key;
    if (!readKey(args.positional.at(0), &key) || !openHive()) {
        return 1;
    }
    const RegStatus status = hive_.setDenied(key.root, key.path, denied);
    return status == kErrorSuccess ? succeed() : failStatus(status);
}

int RegTool::check(const QStringList& arguments) {
    Arguments args;
    if (!parseArguments(QStringLiteral("check"), arguments, {}, {}, &args)) {
        return 1;
    }
    QStringList problems;
    const RegStatus status = hive_.checkThoroughly(&problems);
    if (status == kErrorFileNotFound) {
        return fail(QStringLiteral("There is no registry hive at %1.").arg(hive_.path()));
    }
    if (status != kErrorSuccess) {
        return failStatus(status);
    }
    out_ << QStringLiteral("The registry hive %1 is sound.\n").arg(hive_.path());
    return 0;
}

}  // namespace regtool
