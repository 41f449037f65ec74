// SPDX-License-Identifier: MIT
#include "RegTool.h"

#include "commands/Commands.h"

#include "platform/registry/HiveLocation.h"

using namespace platform;

namespace regtool {

namespace {

// The commands, one line each, in the order the help lists them.
const Command* const kCommands[] = {
    &commands::kQuery,   &commands::kAdd,    &commands::kDelete, &commands::kCopy,
    &commands::kCompare, &commands::kExport, &commands::kImport, &commands::kSave,
    &commands::kRestore, &commands::kDeny,   &commands::kAllow,  &commands::kCheck,
};

const char* const kKeyHelp =
    "  KEY    ROOT\\SubKey\\..., where ROOT is HKLM, HKCU, HKCR, HKU or HKCC, or a\n"
    "         long form such as HKEY_LOCAL_MACHINE. Names ignore case.\n";

// hivePath is the hive file this run would use.
QString toolHelp(const QString& hivePath) {
    QString usages;
    for (const Command* command : kCommands) {
        usages += QLatin1String(command->usage);
    }
    return QStringLiteral(
               "pacetune-reg reads and changes the registry hive of pacetune, with the\n"
               "commands of reg.exe.\n"
               "\n") +
           usages +
           QStringLiteral(
               "  pacetune-reg --hive FILE COMMAND [ARGUMENTS]\n"
               "  pacetune-reg --version\n"
               "\n") +
           QLatin1String(kKeyHelp) +
           QStringLiteral(
               "\n"
               "\"pacetune-reg COMMAND /?\" tells all about one command. add over an existing\n"
               "value, delete, and copy over existing values ask \"(Yes/No)?\" on standard\n"
               "input unless /f is given; export and save onto an existing file unless /y\n"
               "is. --hive FILE, before the command, works on the hive FILE, such as one\n"
               "that save wrote.\n"
               "export writes Windows Registry Editor Version 5.00 files (UTF-16LE);\n"
               "import reads those and REGEDIT4 files.\n"
               "\n"
               "Where pacetune-reg differs from reg.exe on purpose:\n"
               "  - It works on the hive file named below (or by --hive), never on a Windows\n"
               "    registry, and cannot reach the keys of other computers\n"
               "    (\\\\COMPUTER\\KEY).\n"
               "  - /reg:32 and /reg:64 are taken and change nothing: the hive has one view.\n"
               "  - deny, allow, check and --hive are its own.\n"
               "  - load and unload are not supported: the one hive has no place to mount\n"
               "    another (--hive opens a saved file instead); nor is flags.\n"
               "  - save writes a hive of pacetune's own kind, not a Windows hive file, and\n"
               "    restore reads only such files; the marks of deny are not saved.\n"
               "  - copy asks one question for all the values it would overwrite.\n"
               "  - A question that meets the end of standard input changes nothing and\n"
               "    ends with exit status 1.\n"
               "  - compare /s does not go with /v or /ve.\n"
               "  - query /f takes DATA as plain text, where only * alone matches\n"
               "    everything.\n"
               "  - export takes any FILE name, not only names ending in .reg, and refuses\n"
               "    key and value names holding a line break, which no registration file\n"
               "    can carry.\n"
               "  - import changes nothing unless the whole file can be done, so that a file\n"
               "    refused halfway leaves no half of it behind, and reads REGEDIT4 text\n"
               "    that is not UTF-8 as Latin-1, whatever this computer's code page.\n"
               "  - export writes a REG_SZ that holds a NUL before its end in the hex(1):\n"
               "    form, where regedit writes the text up to the NUL: that would lose what\n"
               "    follows it.\n"
               "\n"
               "The hive is the file named by PACETUNE_REGISTRY, else\n"
               "$XDG_DATA_HOME/pacetune/registry.db, else ~/.local/share/pacetune/registry.db.\n"
               "Here that is %1.\n"
               "The exit status is 0 on success and 1 on any error; compare exits with 2\n"
               "when the keys differ.\n")
               .arg(hivePath);
}

// A command's own help, with what KEY means wherever it speaks of one.
QString commandHelp(const Command& command) {
    const QString help = QLatin1String(command.help);
    return help.contains(QLatin1String("KEY")) ? help + QLatin1Char('\n') + QLatin1String(kKeyHelp)
                                               : help;
}

// "query, add, ... and check".
QString commandNames() {
    QStringList names;
    for (const Command* command : kCommands) {
        names.append(QLatin1String(command->name));
    }
    const QString last = names.takeLast();
    return names.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
}

// As with reg.exe, /h and -h in either case ask for help as /? does.
bool isHelp(const QString& argument) {
    return argument == QLatin1String("/?") || argument == QLatin1String("-?") ||
           argument.compare(QLatin1String("-h"), Qt::CaseInsensitive) == 0 ||
           argument.compare(QLatin1String("/h"), Qt::CaseInsensitive) == 0 ||
           argument == QLatin1String("--help") ||
           argument.compare(QLatin1String("help"), Qt::CaseInsensitive) == 0;
}

// reg.exe's copy shows its help only for /? alone.
bool helpStandsAlone(const Command& command) {
    return QLatin1String(command.name) == QLatin1String("copy");
}

}  // namespace

int RegTool::run(const QStringList& arguments) {
    if (arguments.isEmpty()) {
        context_.err() << "ERROR: Invalid syntax. No command was given.\n\n"
                       << toolHelp(defaultHivePath());
        return 1;
    }
    // Help is asked for in the place of the command, or right after it as in "add /?".
    // Anywhere else these words are key names, value names or data like any other.
    if (isHelp(arguments.first())) {
        context_.out() << toolHelp(defaultHivePath());
        return 0;
    }
    if (arguments.first() == QLatin1String("--version")) {
        context_.out() << "pacetune-reg " << PACETUNE_VERSION << '\n';
        return 0;
    }
    if (arguments.first() == QLatin1String("--hive")) {
        // main() takes "--hive FILE" off a command line that goes on; this one does not.
        return context_.syntaxError(QStringLiteral("--hive needs a FILE and a command after it."));
    }
    const QString name = arguments.first().toLower();
    // Commands of reg.exe that have no meaning here, refused as such rather than as unknown.
    if (name == QLatin1String("load") || name == QLatin1String("unload")) {
        return context_.fail(QStringLiteral("%1 is not supported: pacetune-reg works on one hive "
                                            "file, which has no place to mount another. "
                                            "\"pacetune-reg --hive FILE COMMAND\" works on a "
                                            "saved hive instead.")
                                 .arg(name));
    }
    if (name == QLatin1String("flags")) {
        return context_.fail(
            QStringLiteral("flags is not supported: the hive has no registry "
                           "virtualization, whose flags it would set."));
    }
    const Command* command = nullptr;
    for (const Command* candidate : kCommands) {
        if (name == QLatin1String(candidate->name)) {
            command = candidate;
        }
    }
    if (!command) {
        return context_.syntaxError(QStringLiteral("Unknown command \"%1\"; the commands are %2.")
                                        .arg(arguments.first(), commandNames()));
    }
    context_.setCommand(name);
    const QStringList rest = arguments.mid(1);
    if (!rest.isEmpty() && isHelp(rest.first())) {
        if (rest.size() > 1 && helpStandsAlone(*command)) {
            return context_.syntaxError(
                QStringLiteral("%1 takes nothing after %2.").arg(command->name, rest.first()));
        }
        context_.out() << commandHelp(*command);
        return 0;
    }
    return command->run(context_, rest);
}

}  // namespace regtool
