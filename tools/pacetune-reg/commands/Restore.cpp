// SPDX-License-Identifier: MIT
// restore: the whole contents of a key replaced, in one transaction, by a tree that save
// wrote, after the file has been checked in full.
#include "Commands.h"

#include "Context.h"
#include "CopiedTree.h"
#include "KeyTree.h"
#include "Options.h"
#include "RegText.h"
#include "TreeCursor.h"

#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QtEndian>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace platform;

namespace regtool {

namespace {

const char* const kUsage = "  pacetune-reg restore KEY FILE\n";

const char* const kHelp =
    "pacetune-reg restore KEY FILE [/reg:32 | /reg:64]\n"
    "\n"
    "Replaces everything in KEY with the tree saved in FILE by save, creating KEY\n"
    "when it is missing, in one transaction. FILE is checked in full first; a\n"
    "damaged file, or one that is not a saved tree, changes nothing.\n";

constexpr RegKey kRoots[] = {kHkeyClassesRoot, kHkeyCurrentUser, kHkeyLocalMachine, kHkeyUsers,
                             kHkeyCurrentConfig};

// An empty file, or an SQLite file that never held a table, would be made into a hive just by
// opening it; neither is a saved tree, and the file is only to be read. Looked at through file,
// a descriptor of the file, so that the hive can be held to the same file afterwards.
bool wouldBecomeAHive(int file) {
    char header[100];
    const ssize_t got = ::pread(file, header, sizeof header, 0);
    if (got == 0) {
        return true;
    }
    return got == ssize_t(sizeof header) &&
           QByteArray(header, 16) == QByteArray("SQLite format 3\0", 16) &&
           qFromBigEndian<quint32>(header + 68) == 0 && qFromBigEndian<quint32>(header + 40) == 0;
}

int restore(Context& context, const QStringList& arguments) {
    Arguments args;
    if (!parseArguments(context, QStringLiteral("restore"), arguments,
                        {{"reg:32", false}, {"reg:64", false}},
                        {QStringLiteral("KEY"), QStringLiteral("FILE")}, &args)) {
        return 1;
    }
    KeyName key;
    if (!context.readKey(args.positional.at(0), &key)) {
        return 1;
    }
    const QString fileName = args.positional.at(1);
    const auto refuse = [&](const QString& why) {
        return context.fail(why + QStringLiteral(" Nothing was restored."));
    };
    if (!QFileInfo::exists(fileName)) {
        return refuse(QStringLiteral("There is no saved hive at %1.").arg(fileName));
    }
    if (!context.openHive()) {
        return 1;
    }
    HiveRegistry& hive = context.hive();
    if (hive.holdsFile(fileName)) {
        return refuse(QStringLiteral("%1 is the registry hive itself (or one of its files), which "
                                     "restore must not read as a saved one.")
                          .arg(fileName));
    }
    // The file as it is now, held open: whatever the hive opens and reads below must be it.
    const int file =
        ::open(QFile::encodeName(fileName).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    const auto closeFile = qScopeGuard([&] {
        if (file >= 0) {
            ::close(file);
        }
    });
    struct stat looked {};
    if (file >= 0 && ::fstat(file, &looked) == 0 && S_ISREG(looked.st_mode) &&
        wouldBecomeAHive(file)) {
        return refuse(QStringLiteral("%1 %2 is not a pacetune registry hive.")
                          .arg(registryStatusText(kErrorBadDatabase), fileName));
    }

    // The whole file is checked before anything of it is taken, and what is taken is what was
    // checked: check and copy read one state of the one file the connection has open, whatever
    // is renamed onto its name meanwhile.
    HiveRegistry saved(fileName);
    RegStatus status = saved.openReadOnly();
    if (status == kErrorFileNotFound) {
        return refuse(QStringLiteral("There is no saved hive at %1.").arg(fileName));
    }
    if (status != kErrorSuccess) {
        return refuse(saved.describeStatus(status));
    }
    HiveSnapshot snapshot(saved);
    QStringList problems;
    status = snapshot.status();
    if (status == kErrorSuccess) {
        status = saved.checkThoroughly(&problems);
    }
    if (status != kErrorSuccess) {
        return refuse(saved.describeStatus(status));
    }
    // A file renamed onto the name before the hive opened it was neither looked at above nor
    // necessarily left as it was: an empty one was made into a hive.
    if (file < 0 || !saved.isOpenFile(quint64(looked.st_dev), quint64(looked.st_ino))) {
        return refuse(
            QStringLiteral("%1 was replaced while restore read it. Try again.").arg(fileName));
    }
    // save puts the tree under one root key; a file with more is not one saved tree.
    QStringList holding;
    RegKey top = kHkeyLocalMachine;
    for (const RegKey root : kRoots) {
        QString name;
        RegStatus found = saved.enumValue(root, 0, &name, nullptr);
        if (found == kErrorNoMoreItems) {
            found = saved.enumKey(root, 0, &name);
        }
        if (found == kErrorSuccess) {
            holding.append(rootKeyName(root));
            top = root;
        } else if (found != kErrorNoMoreItems) {
            return refuse(saved.describeStatus(found));
        }
    }
    if (holding.size() > 1) {
        const QString last = holding.takeLast();
        return refuse(QStringLiteral("%1 holds keys or values under more than one root key "
                                     "(%2 and %3), so it is not one saved tree.")
                          .arg(fileName, holding.join(QStringLiteral(", ")), last));
    }

    // Out with everything the key holds and in with the saved tree, as one transaction: the
    // key is either as it was or as saved. The saved keys go in as the pass reads them.
    const int depth = key.path.isEmpty() ? 0 : int(key.path.count(QLatin1Char('\\'))) + 1;
    bool tooDeep = false;
    bool savedFailed = false;
    status = hive.transact([&] {
        RegKey handle = key.root;
        RegStatus result = kErrorSuccess;
        if (!key.path.isEmpty()) {
            result = hive.createKey(key.root, key.path, kKeyRead | kKeyWrite, &handle);
        }
        if (result == kErrorSuccess) {
            result = clearKey(hive, handle);
        }
        if (handle != key.root) {
            hive.closeKey(handle);
        }
        if (result != kErrorSuccess) {
            return result;
        }
        // The saved file is read on the pass's thread while the keys go in here; it is not
        // used here until the pass is done.
        TreeCursor tree(saved, top, kMaxKeyDepth - depth, TreeCursor::Pace::ReadingAhead);
        while (const TreeEntry* entry = tree.next()) {
            if ((result = writeKey(hive, key.root, key.path, entry->path, entry->values))) {
                return result;
            }
        }
        savedFailed = tree.status() != kErrorSuccess;
        tooDeep = tree.tooDeep();
        return tree.status();
    });
    if (tooDeep) {
        return failTooDeep(context, fileName, QStringLiteral("Nothing was restored."));
    }
    if (status != kErrorSuccess) {
        return refuse(savedFailed ? saved.describeStatus(status) : hive.describeStatus(status));
    }
    return context.succeed();
}

}  // namespace

const Command commands::kRestore{"restore", restore, kUsage, kHelp};

}  // namespace regtool
