// SPDX-License-Identifier: MIT
#pragma once

#include "HiveConnection.h"

#include <QStringList>

// The hive's own rules for its tree, which SQLite's check of the pages cannot know: every key
// lies below one of the five root keys (no key is its own parent, no keys form a circle cut off
// from the roots), the roots are the five the hive makes under their own names, and every key's
// name is one a path can reach (no backslash, at most kMaxKeyNameLength characters) and is
// stored with its folded form, so that it is found by its name; values likewise with theirs.
//
// Owns: those rules. Calls: HiveConnection. Called by HiveFile's full check.
namespace platform {

// Appends a line to problems for each rule broken (at most 20 for each rule); a failure only
// when the file cannot be read.
RegStatus checkTreeRules(HiveConnection& connection, QStringList* problems);

}  // namespace platform
