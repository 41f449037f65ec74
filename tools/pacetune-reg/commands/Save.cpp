// SPDX-License-Identifier: MIT
// save: a key and everything below it into a new hive file of its own, which appears at its
// name only whole.
#include "Commands.h"

#include "Context.h"
#include "CopiedTree.h"
#include "DurableFile.h"
#include "KeyTree.h"
#include "Options.h"
#include "RegText.h"
#include "TreeCursor.h"

#include <QFile>
#include <QFileInfo>

using namespace platform;

namespace regtool {

namespace {

const char* const kUsage = "  pacetune-reg save KEY FILE [/y]\n";

const char* const kHelp =
    "pacetune-reg save KEY FILE [/y] [/reg:32 | /reg:64]\n"
    "\n"
    "Saves KEY and everything below it into FILE, a new hive of pacetune's own kind\n"
    "whose root key of the same name holds KEY's values and keys; pacetune-reg opens\n"
    "it when the file is named before the command, as the tool's help tells. The\n"
    "file is written under a temporary name, synced and renamed, so that a crash\n"
    "never leaves a part of it.\n"
    "\n"
    "  /y       overwrites an existing FILE without asking; without it, pacetune-reg\n"
    "           first asks \"File FILE exists, overwrite(Yes/No)?\" on standard input.\n";

int save(Context& context, const QStringList& arguments) {
    Arguments args;
    if (!parseArguments(context, QStringLiteral("save"), arguments,
                        {{"y", false}, {"reg:32", false}, {"reg:64", false}},
                        {QStringLiteral("KEY"), QStringLiteral("FILE")}, &args)) {
        return 1;
    }
    KeyName key;
    if (!context.readKey(args.positional.at(0), &key)) {
        return 1;
    }
    const QString fileName = args.positional.at(1);
    const QString folder = QFileInfo(fileName).absolutePath();
    if (!QFileInfo(folder).isDir()) {
        return context.fail(QStringLiteral("Cannot write %1: the folder %2 does not exist. "
                                           "Nothing was saved.")
                                .arg(fileName, folder));
    }
    if (!context.openHive(true)) {
        return 1;
    }
    HiveRegistry& hive = context.hive();
    if (hive.holdsFile(fileName)) {
        return context.fail(QStringLiteral("%1 is the registry hive itself (or one of its files), "
                                           "which save must not overwrite. Nothing was saved.")
                                .arg(fileName));
    }
    {
        RegKey handle = 0;
        const RegStatus status = hive.openKey(key.root, key.path, 0, kKeyRead, &handle);
        if (status != kErrorSuccess) {
            return context.failStatus(status);
        }
        hive.closeKey(handle);
    }
    // Asked once the key is known to be there, so that a yes is not spent on a missing one.
    if (QFileInfo::exists(fileName) && !args.has("y")) {
        int exitStatus = 0;
        if (!context.confirmedOverwrite(fileName, &exitStatus)) {
            return exitStatus;
        }
    }

    const auto failWrite = [&](const QString& why) {
        return context.fail(
            QStringLiteral("Cannot write %1: %2. Nothing was saved.").arg(fileName, why));
    };
    DurableFile file(fileName, context.hiveFileNames());
    if (!file.open()) {
        return failWrite(file.errorString());
    }
    const QString temporary = file.temporaryPath();
    // SQLite's side files of the new hive, which go with it when the save fails.
    const auto removeSideFiles = [&] {
        QFile::remove(temporary + QStringLiteral("-wal"));
        QFile::remove(temporary + QStringLiteral("-shm"));
        QFile::remove(temporary + QStringLiteral("-journal"));
    };
    QString failed;
    bool tooDeep = false;
    bool readFailed = false;
    RegStatus status = kErrorSuccess;
    {
        // The saved key's values and keys go to the root of the same name in the new hive, all
        // in one transaction, each key as the pass over the hive reads it. What is saved is one
        // state of the key, whatever others write meanwhile.
        HiveRegistry saved(temporary);
        HiveSnapshot snapshot(hive);
        status = snapshot.status();
        readFailed = status != kErrorSuccess;
        RegKey handle = 0;
        if (status == kErrorSuccess) {
            status = hive.openKey(key.root, key.path, 0, kKeyRead, &handle);
            readFailed = status != kErrorSuccess;
        }
        if (status == kErrorSuccess) {
            status = saved.open();
        }
        if (status == kErrorSuccess) {
            const int depth = key.path.isEmpty() ? 0 : int(key.path.count(QLatin1Char('\\'))) + 1;
            // The source is read on the pass's thread while the keys go into the new hive here;
            // the source is not used here until the pass is done.
            TreeCursor tree(hive, handle, kMaxKeyDepth - depth, TreeCursor::Pace::ReadingAhead);
            status = saved.transact([&] {
                while (const TreeEntry* entry = tree.next()) {
                    if (const RegStatus written =
                            writeKey(saved, key.root, QString(), entry->path, entry->values)) {
                        return written;
                    }
                }
                readFailed = tree.status() != kErrorSuccess;
                tooDeep = tree.tooDeep();
                return tree.status();
            });
        }
        if (handle != 0) {
            hive.closeKey(handle);
        }
        if (status != kErrorSuccess && !readFailed) {
            failed = saved.describeStatus(status);
        }
    }
    if (tooDeep) {
        removeSideFiles();
        return failTooDeep(context, displayKeyName(key.root, key.path),
                           QStringLiteral("Nothing was saved."));
    }
    if (readFailed) {
        removeSideFiles();
        return context.failStatus(status);
    }
    if (!failed.isEmpty()) {
        removeSideFiles();
        return failWrite(failed);
    }
    // Closing the new hive folded SQLite's log into its file, which is all that is moved.
    if (QFileInfo::exists(temporary + QStringLiteral("-wal"))) {
        removeSideFiles();
        return failWrite(QStringLiteral("SQLite's log of the new hive was not folded into it"));
    }
    removeSideFiles();
    if (!file.commit()) {
        return file.targetUnchanged()
                   ? failWrite(file.errorString())
                   : context.fail(QStringLiteral("%1 was written, but its folder cannot be synced "
                                                 "to the disk (%2); a crash may still lose it.")
                                      .arg(fileName, file.errorString()));
    }
    return context.succeed();
}

}  // namespace

const Command commands::kSave{"save", save, kUsage, kHelp};

}  // namespace regtool
