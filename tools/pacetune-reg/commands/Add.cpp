// SPDX-License-Identifier: MIT
// add: creates a key, with the keys above it that are missing, and sets one of its values,
// asking before it overwrites one.
#include "Commands.h"

#include "Context.h"
#include "Options.h"
#include "RegText.h"

using namespace platform;

namespace regtool {

namespace {

const char* const kUsage =
    "  pacetune-reg add KEY [/v NAME | /ve] [/t TYPE] [/s SEPARATOR] [/d DATA] [/f]\n";

const char* const kHelp =
    "pacetune-reg add KEY [/v NAME | /ve] [/t TYPE] [/s SEPARATOR] [/d DATA] [/f]\n"
    "                 [/reg:32 | /reg:64]\n"
    "\n"
    "Creates KEY, with the keys above it that are missing, and sets one of its\n"
    "values.\n"
    "\n"
    "  /v NAME  the value NAME; /ve the default (unnamed) value, which add sets\n"
    "           without /v or /ve too (to an empty REG_SZ when no /t or /d is given).\n"
    "  /t       REG_SZ (when not given), REG_EXPAND_SZ, REG_MULTI_SZ, REG_DWORD,\n"
    "           REG_DWORD_LITTLE_ENDIAN (the same as REG_DWORD),\n"
    "           REG_DWORD_BIG_ENDIAN, REG_QWORD, REG_BINARY, REG_LINK,\n"
    "           REG_FULL_RESOURCE_DESCRIPTOR or REG_NONE.\n"
    "  /s       the one character that parts the strings of REG_MULTI_SZ data (\\0\n"
    "           when not given); one at the end ends the list, as in fax\\0mail\\0.\n"
    "  /d       the data: text for the string types, REG_LINK and REG_NONE; a\n"
    "           decimal or 0x number for the DWORD types, which need it, and\n"
    "           REG_QWORD (0 when not given, -N the number N below 2^64); hexadecimal\n"
    "           digits for REG_BINARY and REG_FULL_RESOURCE_DESCRIPTOR (an odd count\n"
    "           as if led by a 0). REG_DWORD_BIG_ENDIAN is stored low byte first, as\n"
    "           reg.exe stores it.\n"
    "  /f       overwrites an existing value without asking.\n"
    "\n"
    "Without /f, a value that exists already is overwritten only after the question\n"
    "\"Value NAME exists, overwrite(Yes/No)?\" is answered on standard input with a\n"
    "word starting with y. An answer starting with n changes nothing; other answers\n"
    "are asked again. At the end of the input nothing changes and the exit status\n"
    "is 1.\n";

int add(Context& context, const QStringList& arguments) {
    Arguments args;
    if (!parseArguments(context, QStringLiteral("add"), arguments,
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
    // As with reg.exe, add without /v sets the default value: to an empty REG_SZ when
    // nothing more is given.
    if (args.has("v") && args.has("ve")) {
        return context.syntaxError(QStringLiteral("Give either /v NAME or /ve, not both."));
    }
    if (args.has("v") && args.value("v").isEmpty()) {
        return context.syntaxError(QStringLiteral("/v needs a name; the default value is /ve."));
    }
    RegType type = kRegSz;
    if (args.has("t") && !parseTypeName(args.value("t"), &type)) {
        return context.fail(QStringLiteral("Invalid type \"%1\": use %2.")
                                .arg(args.value("t"), writableTypeNames()));
    }
    QChar separator;
    if (args.has("s")) {
        if (type != kRegMultiSz || args.value("s").size() != 1) {
            return context.syntaxError(
                QStringLiteral("/s gives one character that parts the strings "
                               "of REG_MULTI_SZ data."));
        }
        separator = args.value("s").at(0);
    }
    QByteArray data;
    QString error;
    if (!parseData(type, args.value("d"), separator, &data, &error)) {
        return context.fail(error);
    }
    KeyName key;
    if (!context.readKey(args.positional.at(0), &key)) {
        return 1;
    }
    // reg.exe refuses a root key written with a backslash after it, as HKCU\.
    if (key.path.isEmpty() && args.positional.at(0).endsWith(QLatin1Char('\\'))) {
        return context.fail(QStringLiteral("Invalid key name \"%1\": add needs a key below the "
                                           "root key.")
                                .arg(args.positional.at(0)));
    }
    if (!context.openHive()) {
        return 1;
    }

    HiveRegistry& hive = context.hive();
    const QString name = args.value("v");
    bool force = args.has("f");
    bool refused = false;
    const auto write = [&] {
        refused = false;
        return hive.transact([&] {
            RegKey handle = 0;
            RegStatus result = hive.createKey(key.root, key.path, kKeyRead | kKeyWrite, &handle);
            if (result != kErrorSuccess) {
                hive.closeKey(handle);
                return result;
            }
            RegKeyCloser closer(hive, handle);
            result = hive.queryValue(handle, name, nullptr);
            if (result == kErrorSuccess && !force) {
                refused = true;
                return kErrorSuccess;
            }
            if (result != kErrorSuccess && result != kErrorFileNotFound) {
                return result;
            }
            return hive.setValue(handle, name, RegValue{type, data});
        });
    };
    RegStatus status = write();
    // The question waits for a person, so it is asked outside the write, which then runs
    // again with the answer.
    if (status == kErrorSuccess && refused) {
        int exitStatus = 0;
        if (!context.confirmed(
                QStringLiteral("Value %1 exists, overwrite(Yes/No)?").arg(shownName(name)),
                &exitStatus)) {
            return exitStatus;
        }
        force = true;
        status = write();
    }
    return status == kErrorSuccess ? context.succeed() : context.failStatus(status);
}

}  // namespace

const Command commands::kAdd{"add", add, kUsage, kHelp};

}  // namespace regtool
