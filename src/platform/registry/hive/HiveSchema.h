// SPDX-License-Identifier: MIT
#pragma once

#include "platform/registry/Registry.h"

#include <QtGlobal>

// The tables of the hive file, the one thing the file (which makes and checks them) and the tree
// (which reads and writes their rows) share. keys holds one row per key, its parent's row, its
// name as given and folded, and its deny flag; vals one row per value, keyed by its key's row
// and its folded name, with its place in the order its key's values were made (seq). The five
// predefined roots are rows 1 to 5.
//
// Owns: the layout of the file. Calls: nothing.
namespace platform {

// "PTRG" in the file header marks a hive of ours; any other SQLite file is someone else's.
inline constexpr quint32 kHiveApplicationId = 0x50545247;
inline constexpr int kHiveFormatVersion = 2;
// Format 1 had no seq: its values read by name, and the first write converts the file.
inline constexpr int kHiveFirstFormatVersion = 1;

// The tables as format 1 made them.
inline constexpr char kHiveSchema[] = R"sql(
CREATE TABLE keys (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    parent INTEGER,
    name TEXT NOT NULL,
    folded TEXT NOT NULL,
    denied INTEGER NOT NULL DEFAULT 0
);
CREATE UNIQUE INDEX keys_children ON keys (parent, folded);
CREATE TABLE vals (
    key INTEGER NOT NULL,
    name TEXT NOT NULL,
    folded TEXT NOT NULL,
    type INTEGER NOT NULL,
    data BLOB NOT NULL,
    PRIMARY KEY (key, folded)
) WITHOUT ROWID;
INSERT INTO keys (id, parent, name, folded) VALUES
    (1, NULL, 'HKEY_CLASSES_ROOT', 'HKEY_CLASSES_ROOT'),
    (2, NULL, 'HKEY_CURRENT_USER', 'HKEY_CURRENT_USER'),
    (3, NULL, 'HKEY_LOCAL_MACHINE', 'HKEY_LOCAL_MACHINE'),
    (4, NULL, 'HKEY_USERS', 'HKEY_USERS'),
    (5, NULL, 'HKEY_CURRENT_CONFIG', 'HKEY_CURRENT_CONFIG');
)sql";

// Format 2 over format 1: a hive is made as format 1 and converted, so that a made and a
// converted file have one schema, which the file check compares exactly. Values of format 1 get
// seq 0 and keep their name order; every value made later goes after them.
inline constexpr char kHiveFormat2[] = R"sql(
ALTER TABLE vals ADD COLUMN seq INTEGER NOT NULL DEFAULT 0;
CREATE INDEX vals_order ON vals (key, seq);
PRAGMA user_version = 2;
)sql";

// The row that holds a predefined root, or 0 for any other key.
inline qint64 rootRow(RegKey key) {
    switch (key) {
        case kHkeyClassesRoot:
            return 1;
        case kHkeyCurrentUser:
            return 2;
        case kHkeyLocalMachine:
            return 3;
        case kHkeyUsers:
            return 4;
        case kHkeyCurrentConfig:
            return 5;
        default:
            return 0;
    }
}
inline constexpr qint64 kLastRootRow = 5;

}  // namespace platform
