// SPDX-License-Identifier: MIT
#include "HiveTreeCheck.h"

#include "HiveQuery.h"
#include "HiveSchema.h"

#include "platform/registry/RegistryPath.h"

#include <cstring>

namespace platform {

namespace {

constexpr int kMostLines = 20;

// Keys reached from the roots, depth first so that the queue holds one line of keys and their
// siblings rather than a whole level of the tree.
constexpr char kReachedKeys[] =
    "WITH RECURSIVE reached (id, depth) AS (SELECT id, 0 FROM keys WHERE parent IS NULL "
    "UNION ALL SELECT keys.id, reached.depth + 1 FROM keys JOIN reached ON keys.parent = "
    "reached.id ORDER BY 2 DESC) SELECT count(*) FROM reached";
constexpr char kAllKeys[] = "SELECT count(*) FROM keys";
// Only on a hive whose counts differ: which keys the roots do not reach. A key whose parent is
// missing is reported by the file's own check.
constexpr char kCutOff[] =
    "WITH RECURSIVE reached (id) AS (SELECT id FROM keys WHERE parent IS NULL "
    "UNION SELECT keys.id FROM keys JOIN reached ON keys.parent = reached.id) "
    "SELECT CASE WHEN parent = id THEN 'key ' || id || ' is its own parent' "
    "ELSE 'key ' || id || ' is cut off from the root keys (its parents form a circle)' END "
    "FROM keys AS k WHERE id NOT IN reached AND EXISTS (SELECT 1 FROM keys WHERE id = k.parent) "
    "LIMIT 20";
constexpr char kRoots[] =
    "SELECT CASE WHEN id BETWEEN 1 AND 5 THEN 'root key ' || id || ' is named ' || quote(name) "
    "ELSE 'key ' || id || ' is a root key beyond the five' END FROM keys "
    "WHERE parent IS NULL AND (id NOT BETWEEN 1 AND 5 OR name <> CASE id "
    "WHEN 1 THEN 'HKEY_CLASSES_ROOT' WHEN 2 THEN 'HKEY_CURRENT_USER' "
    "WHEN 3 THEN 'HKEY_LOCAL_MACHINE' WHEN 4 THEN 'HKEY_USERS' "
    "WHEN 5 THEN 'HKEY_CURRENT_CONFIG' END) LIMIT 20";
constexpr char kKeyNames[] = "SELECT id, name, folded FROM keys WHERE parent IS NOT NULL";
constexpr char kValueNames[] = "SELECT key, name, folded FROM vals";

RegStatus eachRow(HiveConnection& connection, const char* sql,
                  const std::function<void(sqlite3_stmt*)>& row) {
    sqlite3_stmt* statement = nullptr;
    if (const RegStatus status = connection.prepare(sql, &statement)) {
        return status;
    }
    Query query(statement);
    int code = SQLITE_ROW;
    while ((code = query.step()) == SQLITE_ROW) {
        row(statement);
    }
    return code == SQLITE_DONE ? kErrorSuccess : connection.sqlFailure(code);
}

// Whether folded is what the hive stores for name. Most names are ASCII, compared here in place.
bool foldedMatches(const char* name, int nameSize, const char* folded, int foldedSize) {
    bool ascii = nameSize == foldedSize;
    for (int i = 0; ascii && i < nameSize; ++i) {
        const char c = name[i];
        if (c & 0x80) {
            ascii = false;
        } else if (folded[i] != (c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c)) {
            return false;
        }
    }
    if (ascii) {
        return true;
    }
    return nameBytes(foldRegistryName(nameFromBytes(name, nameSize))) ==
           QByteArray::fromRawData(folded, foldedSize);
}

// The names of keys (keyRows) or values: each stored with its folded form, and for keys one a
// path can reach.
RegStatus checkNames(HiveConnection& connection, bool keyRows, QStringList* problems) {
    int lines = 0;
    const auto report = [&](const QString& line) {
        if (lines++ < kMostLines) {
            problems->append(line);
        }
    };
    return eachRow(connection, keyRows ? kKeyNames : kValueNames, [&](sqlite3_stmt* statement) {
        const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(statement, 1));
        const int nameSize = sqlite3_column_bytes(statement, 1);
        const auto* folded = reinterpret_cast<const char*>(sqlite3_column_text(statement, 2));
        const int foldedSize = sqlite3_column_bytes(statement, 2);
        const qint64 id = integerAt(statement, 0);
        const QString owner = keyRows ? QStringLiteral("key %1").arg(id)
                                      : QStringLiteral("a value of key %1").arg(id);
        if (!foldedMatches(name, nameSize, folded, foldedSize)) {
            report(QStringLiteral("%1 is stored under a folded name that is not its name's, so "
                                  "it cannot be found by its name")
                       .arg(owner));
        }
        if (!keyRows) {
            return;
        }
        if (std::memchr(name, '\\', size_t(nameSize))) {
            report(QStringLiteral("%1 has a backslash in its name").arg(owner));
        }
        // Each UTF-8 byte is at most one UTF-16 unit, so short names need no count.
        if (nameSize > kMaxKeyNameLength &&
            nameFromBytes(name, nameSize).size() > kMaxKeyNameLength) {
            report(QStringLiteral("%1 has a name longer than %2 characters")
                       .arg(owner)
                       .arg(kMaxKeyNameLength));
        }
    });
}

}  // namespace

RegStatus checkTreeRules(HiveConnection& connection, QStringList* problems) {
    const auto lines = [&](sqlite3_stmt* statement) { problems->append(nameAt(statement, 0)); };
    if (const RegStatus status = eachRow(connection, kRoots, lines)) {
        return status;
    }
    qint64 reached = 0;
    qint64 all = 0;
    if (const RegStatus status = eachRow(connection, kReachedKeys,
                                         [&](sqlite3_stmt* s) { reached = integerAt(s, 0); })) {
        return status;
    }
    if (const RegStatus status =
            eachRow(connection, kAllKeys, [&](sqlite3_stmt* s) { all = integerAt(s, 0); })) {
        return status;
    }
    if (reached != all) {
        if (const RegStatus status = eachRow(connection, kCutOff, lines)) {
            return status;
        }
    }
    if (const RegStatus status = checkNames(connection, true, problems)) {
        return status;
    }
    return checkNames(connection, false, problems);
}

}  // namespace platform
