// SPDX-License-Identifier: MIT
// export: writes a key and everything below it to a registration file.
#include "Commands.h"

#include "Context.h"
#include "KeyTree.h"
#include "Options.h"
#include "RegFile.h"
#include "RegText.h"

#include "DurableFile.h"

#include <QFile>

#include <sys/stat.h>

using namespace platform;

namespace regtool {

namespace {

const char* const kUsage = "  pacetune-reg export KEY FILE [/y]\n";

const char* const kHelp =
    "pacetune-reg export KEY FILE [/y] [/reg:32 | /reg:64]\n"
    "\n"
    "Writes KEY and everything below it to FILE as regedit writes registration\n"
    "files: Windows Registry Editor Version 5.00, UTF-16LE text after a byte order\n"
    "mark, with CRLF line ends, hex data broken into lines where regedit breaks it.\n"
    "KEY and FILE come before the options.\n"
    "\n"
    "  /y       overwrites an existing FILE without asking; without it, pacetune-reg\n"
    "           first asks \"File FILE exists, overwrite(Yes/No)?\" on standard input.\n";

int exportKey(Context& context, const QStringList& arguments) {
    Arguments args;
    if (!parseArguments(context, QStringLiteral("export"), arguments,
                        {{"y", false}, {"reg:32", false}, {"reg:64", false}},
                        {QStringLiteral("KEY"), QStringLiteral("FILE")}, &args)) {
        return 1;
    }
    // As with reg.exe, KEY and FILE come first.
    if (args.positionalBeforeOptions < 2) {
        return context.syntaxError(QStringLiteral("export takes KEY and FILE before its options."));
    }
    KeyName key;
    if (!context.readKey(args.positional.at(0), &key)) {
        return 1;
    }
    const QString fileName = args.positional.at(1);
    // Anything at the name counts, a dangling link too; the name is a plain file name.
    struct stat existing {};
    const bool exists = ::lstat(QFile::encodeName(fileName).constData(), &existing) == 0;
    if (exists && !args.has("y")) {
        int exitStatus = 0;
        if (!context.confirmedOverwrite(fileName, &exitStatus)) {
            return exitStatus;
        }
    }
    if (!context.openHive(true)) {
        return 1;
    }
    HiveRegistry& hive = context.hive();
    if (hive.holdsFile(fileName)) {
        return context.fail(
            QStringLiteral("%1 is the registry hive itself (or one of its files), which "
                           "an export must not overwrite. Nothing was exported.")
                .arg(fileName));
    }
    HiveSnapshot snapshot(hive);
    if (snapshot.status() != kErrorSuccess) {
        return context.failStatus(snapshot.status());
    }
    KeyName stored{key.root, QString()};
    RegStatus status = storedSpelling(hive, key, &stored.path);
    RegKey handle = 0;
    if (status == kErrorSuccess) {
        status = hive.openKey(key.root, key.path, 0, kKeyRead, &handle);
    }
    if (status != kErrorSuccess) {
        return context.failStatus(status);
    }
    // Each key goes into the file as it is read, holding one key's values at a time; the file
    // takes the place of what is at the name only when all of it is written and synced, and a
    // return before that removes the new file.
    DurableFile file(fileName, context.hiveFileNames());
    bool written = file.open();
    if (written) {
        written = file.write(regFileStart());
    }
    QString formatError;
    bool tooDeep = false;
    if (written) {
        status = readTree(
            hive, handle, stored,
            [&](const QString& path, const QList<HiveStoredValue>& values) {
                RegFileSection section;
                section.root = key.root;
                section.path = path;
                for (const HiveStoredValue& stored : values) {
                    RegFileValue value;
                    value.name = stored.name;
                    value.value = stored.value;
                    section.values.append(value);
                }
                // A file that cannot be written is not read further.
                if (!writeRegFileSection(
                        section, [&](QByteArrayView bytes) { return written = file.write(bytes); },
                        &formatError)) {
                    return kErrorInvalidParameter;
                }
                return kErrorSuccess;
            },
            &tooDeep);
    }
    hive.closeKey(handle);
    if (tooDeep) {
        return failTooDeep(context, displayKeyName(key.root, stored.path),
                           QStringLiteral("Nothing was exported."));
    }
    if (!formatError.isEmpty()) {
        return context.fail(formatError + QStringLiteral(" Nothing was exported."));
    }
    if (written && status != kErrorSuccess) {
        return context.failStatus(status);
    }
    if (!written || !file.commit()) {
        if (!file.targetUnchanged()) {
            return context.fail(QStringLiteral("%1 was written, but cannot be made sure to last "
                                               "(%2): it may be lost if the machine stops now.")
                                    .arg(fileName, file.errorString()));
        }
        return context.fail(
            QStringLiteral("Cannot write %1: %2. Nothing was exported%3.")
                .arg(fileName, file.errorString(),
                     exists ? QStringLiteral("; the file there was kept as it was") : QString()));
    }
    return context.succeed();
}

}  // namespace

const Command commands::kExport{"export", exportKey, kUsage, kHelp};

}  // namespace regtool
