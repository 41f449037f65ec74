// SPDX-License-Identifier: MIT
// copy: the values of one key, and with /s every key below it, into another key, as one
// transaction, asking before it overwrites values.
#include "Commands.h"

#include "Context.h"
#include "CopiedTree.h"
#include "KeyTree.h"
#include "Options.h"
#include "RegText.h"

#include "platform/registry/RegistryPath.h"

using namespace platform;

namespace regtool {

namespace {

const char* const kUsage = "  pacetune-reg copy KEY1 KEY2 [/s] [/f]\n";

const char* const kHelp =
    "pacetune-reg copy KEY1 KEY2 [/s] [/f] [/reg:32 | /reg:64]\n"
    "\n"
    "Copies the values of KEY1 into KEY2, creating KEY2 when it is missing, in one\n"
    "transaction. KEY2 may not be KEY1, nor with /s a key below it.\n"
    "\n"
    "  /s       every key below KEY1 too, with its values.\n"
    "  /f       overwrites values that exist in KEY2 without asking.\n"
    "\n"
    "Without /f, a copy that would overwrite values first asks \"Overwrite the\n"
    "existing values under the registry key KEY2 (Yes/No)?\" on standard input. An\n"
    "answer starting with n changes nothing; at the end of the input nothing\n"
    "changes and the exit status is 1.\n";

int depthOf(const KeyName& key) {
    return key.path.isEmpty() ? 0 : int(key.path.count(QLatin1Char('\\'))) + 1;
}

// The path as the hive finds the key: its components as the hive splits them (a leading
// backslash adds no level), folded. A path the hive refuses stays as typed; the hive says why.
QString foundAs(const QString& path) {
    QStringList components;
    if (splitRegistryPath(path, &components) != kErrorSuccess) {
        return foldRegistryName(path);
    }
    return foldRegistryName(components.join(QLatin1Char('\\')));
}

// Whether inner is outer itself, or with below a key anywhere under it, however either is
// spelled.
bool liesWithin(const KeyName& inner, const KeyName& outer, bool below) {
    if (inner.root != outer.root) {
        return false;
    }
    const QString innerPath = foundAs(inner.path);
    const QString outerPath = foundAs(outer.path);
    if (innerPath == outerPath) {
        return true;
    }
    return below && (outerPath.isEmpty() || innerPath.startsWith(outerPath + QLatin1Char('\\')));
}

int copy(Context& context, const QStringList& arguments) {
    Arguments args;
    if (!parseArguments(context, QStringLiteral("copy"), arguments,
                        {{"s", false}, {"f", false}, {"reg:32", false}, {"reg:64", false}},
                        {QStringLiteral("KEY1"), QStringLiteral("KEY2")}, &args)) {
        return 1;
    }
    KeyName source;
    KeyName target;
    if (!context.readKey(args.positional.at(0), &source) ||
        !context.readKey(args.positional.at(1), &target)) {
        return 1;
    }
    const bool recursive = args.has("s");
    const QString shownSource = displayKeyName(source.root, source.path);
    const QString shownTarget = displayKeyName(target.root, target.path);
    if (liesWithin(target, source, false)) {
        return context.fail(QStringLiteral("Cannot copy %1 onto itself.").arg(shownSource));
    }
    // A tree copied into itself would grow with every key it copies.
    if (recursive && liesWithin(target, source, true)) {
        return context.fail(QStringLiteral("Cannot copy %1 with /s into %2, which lies inside it.")
                                .arg(shownSource, shownTarget));
    }
    if (!context.openHive()) {
        return 1;
    }

    HiveRegistry& hive = context.hive();
    bool overwrite = args.has("f");
    bool wouldOverwrite = false;
    bool tooDeep = false;
    // The source is read whole inside the write, so that the copy is of one state of it.
    const auto write = [&] {
        tooDeep = false;
        return hive.transact([&] {
            RegKey key = 0;
            RegStatus status = hive.openKey(source.root, source.path, 0, kKeyRead, &key);
            if (status != kErrorSuccess) {
                return status;
            }
            // The hive copies the tree in one pass; whatever would stop or refuse the copy
            // (a value to overwrite, a denied key, a key too deep) it leaves to the course
            // below, key by key, which tells what.
            bool declined = false;
            status = hive.copyTree(key, kMaxKeyDepth - depthOf(source), recursive, target.root,
                                   target.path, overwrite, &declined);
            if (status != kErrorSuccess || !declined) {
                hive.closeKey(key);
                return status;
            }
            QList<TreeNode> nodes;
            status = readTree(hive, key, depthOf(source), recursive, &nodes, &tooDeep);
            hive.closeKey(key);
            if (status != kErrorSuccess) {
                return status;
            }
            return writeTree(hive, target.root, target.path, nodes, overwrite, &wouldOverwrite);
        });
    };
    RegStatus status = write();
    // The question waits for a person, so it is asked outside the write, which then runs
    // again with the answer.
    if (wouldOverwrite) {
        int exitStatus = 0;
        if (!context.confirmed(QStringLiteral("Overwrite the existing values under the registry "
                                              "key %1 (Yes/No)?")
                                   .arg(shownTarget),
                               &exitStatus)) {
            return exitStatus;
        }
        overwrite = true;
        status = write();
    }
    if (tooDeep) {
        return failTooDeep(context, shownSource, QStringLiteral("Nothing was copied."));
    }
    return status == kErrorSuccess ? context.succeed() : context.failStatus(status);
}

}  // namespace

const Command commands::kCopy{"copy", copy, kUsage, kHelp};

}  // namespace regtool
