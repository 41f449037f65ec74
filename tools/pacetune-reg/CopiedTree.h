// SPDX-License-Identifier: MIT
#pragma once

#include "platform/registry/HiveRegistry.h"
#include "platform/registry/Registry.h"

#include <QList>
#include <QString>

#include <utility>

// A key and everything below it written elsewhere: below another key (copy, restore) or into
// another hive (save). Save and restore write each key as the hive's tree pass reads it, so that
// no tree is held whole; copy, which may write into a key that holds its source, reads the tree
// whole first, so that it copies the source as it was. It works through the registry calls
// only, on any registry it is given.
namespace regtool {

struct TreeNode {
    QString path;  // below the top key, empty for the top key itself
    QList<std::pair<QString, platform::RegValue>> values;
};

// Reads key, and with recursive every key below it, each before the keys below it, in the
// registry's order. depth is how many levels key lies below its root; a tree reaching deeper
// than the registry allows stops the read with *tooDeep set.
platform::RegStatus readTree(platform::Registry& registry, platform::RegKey key, int depth,
                             bool recursive, QList<TreeNode>* nodes, bool* tooDeep);

// Writes nodes below path of root, creating the keys that are missing. Without overwrite, a
// value that exists already stops the write with *wouldOverwrite set (and a failure status,
// so that the transaction around it is taken back).
platform::RegStatus writeTree(platform::Registry& registry, platform::RegKey root,
                              const QString& path, const QList<TreeNode>& nodes, bool overwrite,
                              bool* wouldOverwrite);

// Writes one key as HiveRegistry::readTree gives it: below (empty for the top key) under path
// of root, created when missing, with values set over any of the same names.
platform::RegStatus writeKey(platform::Registry& registry, platform::RegKey root,
                             const QString& path, const QString& below,
                             const QList<platform::HiveStoredValue>& values);

// Deletes every value and every key below key, leaving key itself.
platform::RegStatus clearKey(platform::Registry& registry, platform::RegKey key);

}  // namespace regtool
