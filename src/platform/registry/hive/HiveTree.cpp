// SPDX-License-Identifier: MIT
#include "HiveTree.h"

#include "HiveQuery.h"
#include "HiveRowBatch.h"
#include "HiveSchema.h"

#include "platform/registry/RegistryPath.h"

#include <QVarLengthArray>

#include <sqlite3.h>

#include <limits>

#include <cstring>
#include <string>
#include <vector>

namespace platform {

namespace {

// The bytes a name is stored as, and those of its folded form. Most names are ASCII, whose
// folded form has only its small letters made capitals (as foldRegistryName makes them); the
// buffers are used again when they are their own.
void nameAndFoldedBytes(QStringView name, QByteArray* bytes, QByteArray* folded) {
    bytes->resize(name.size());
    char* out = bytes->data();
    bool ascii = true;
    for (qsizetype i = 0; ascii && i < name.size(); ++i) {
        const char16_t unit = name[i].unicode();
        ascii = unit < 0x80;
        out[i] = char(unit);
    }
    if (!ascii) {
        const QString text = name.toString();
        *bytes = nameBytes(text);
        *folded = nameBytes(foldRegistryName(text));
        return;
    }
    folded->resize(name.size());
    char* upper = folded->data();
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char c = out[i];
        upper[i] = c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
    }
}

// Every statement on the rows, prepared once per connection and kept.
constexpr char kKeyRow[] = "SELECT denied FROM keys WHERE id = ?1";
constexpr char kFindChild[] = "SELECT id, denied FROM keys WHERE parent = ?1 AND folded = ?2";
constexpr char kInsertKey[] =
    "INSERT INTO keys (parent, name, folded) VALUES (?1, ?2, ?3) "
    "ON CONFLICT (parent, folded) DO NOTHING";
// UNION rather than UNION ALL: a damaged file whose parents run in a circle still ends.
constexpr char kDepth[] =
    "WITH RECURSIVE up (id, parent) AS (SELECT id, parent FROM keys WHERE id = ?1 "
    "UNION SELECT keys.id, keys.parent FROM keys JOIN up ON keys.id = up.parent) "
    "SELECT count(*) FROM up";
constexpr char kChildName[] = "SELECT id, name FROM keys WHERE parent = ?1 AND folded = ?2";
constexpr char kValueName[] = "SELECT name FROM vals WHERE key = ?1 AND folded = ?2";
// A key's values come in the order they were made (seq), those of the same seq by name; a hive
// of the first format, read before any write converts it, has no seq and gives them by name.
// Each statement that reads values in order has a second text for such a file ("ByName").
//
// The tree walk's: a key with its values, and the keys right below one with theirs, in the order
// of the index on (parent, folded) and of the values' own: each key's rows together, its values
// in order (none: one row of NULLs). SQLite reads both indexes in order, without sorting. The
// fourth column tells whether a key has keys below it, so that a leaf is not asked for them.
#define PACETUNE_KEY_ROWS                                                                \
    "SELECT keys.id, keys.name, keys.folded, EXISTS (SELECT 1 FROM keys AS below WHERE " \
    "below.parent = keys.id), vals.name, vals.folded, vals.type, vals.data, "
#define PACETUNE_KEY_JOIN " FROM keys LEFT JOIN vals ON vals.key = keys.id "
constexpr char kKeyWithValues[] = PACETUNE_KEY_ROWS
    "vals.seq" PACETUNE_KEY_JOIN "WHERE keys.id = ?1 ORDER BY vals.seq, vals.folded";
constexpr char kKeyWithValuesByName[] =
    PACETUNE_KEY_ROWS "0" PACETUNE_KEY_JOIN "WHERE keys.id = ?1 ORDER BY vals.folded";
constexpr char kBelowWithValues[] =
    PACETUNE_KEY_ROWS "vals.seq" PACETUNE_KEY_JOIN
                      "WHERE keys.parent = ?1 ORDER BY keys.folded, vals.seq, vals.folded";
constexpr char kBelowWithValuesByName[] = PACETUNE_KEY_ROWS
    "0" PACETUNE_KEY_JOIN "WHERE keys.parent = ?1 ORDER BY keys.folded, vals.folded";
#undef PACETUNE_KEY_ROWS
#undef PACETUNE_KEY_JOIN
// A new value goes after the key's others.
#define PACETUNE_NEXT_SEQ "(SELECT coalesce(max(seq), 0) + 1 FROM vals WHERE key = ?1)"
// A value written again keeps the spelling of its name from the first time; one written with
// the type and data it holds already is left as it is, so that nothing is written.
constexpr char kUpsertValue[] =
    "INSERT INTO vals (key, name, folded, type, data, seq) VALUES (?1, ?2, ?3, ?4, "
    "?5, " PACETUNE_NEXT_SEQ
    ") "
    "ON CONFLICT (key, folded) DO UPDATE SET type = excluded.type, data = excluded.data "
    "WHERE type IS NOT excluded.type OR data IS NOT excluded.data";
// A value that is there already is changed in place (and keeps its place), found by its key, which
// costs less than the insert that finds it taken.
constexpr char kUpdateValue[] =
    "UPDATE vals SET type = ?3, data = ?4 WHERE key = ?1 AND folded = ?2 "
    "AND (type IS NOT ?3 OR data IS NOT ?4)";
// A value into a key made in the running transaction, whose values are all written since: its
// place is known.
constexpr char kUpsertNewKeyValue[] =
    "INSERT INTO vals (key, name, folded, type, data, seq) VALUES (?1, ?2, ?3, ?4, ?5, ?6) "
    "ON CONFLICT (key, folded) DO UPDATE SET type = excluded.type, data = excluded.data "
    "WHERE type IS NOT excluded.type OR data IS NOT excluded.data";
constexpr char kSelectValue[] = "SELECT type, data FROM vals WHERE key = ?1 AND folded = ?2";
constexpr char kDeleteValue[] = "DELETE FROM vals WHERE key = ?1 AND folded = ?2";
constexpr char kUpdateDenied[] = "UPDATE keys SET denied = ?1 WHERE id = ?2";
// The enumerations: the entry at an index counted from the first, the entry after a known one,
// and a known one again. Each returns the folded name last, which the cursor keeps, and a
// value its seq before it.
constexpr char kNthKey[] =
    "SELECT name, folded FROM keys WHERE parent = ?1 ORDER BY folded LIMIT 1 OFFSET ?2";
constexpr char kKeyAfter[] =
    "SELECT name, folded FROM keys WHERE parent = ?1 AND folded > ?2 ORDER BY folded LIMIT 1";
constexpr char kKeyAt[] = "SELECT name, folded FROM keys WHERE parent = ?1 AND folded = ?2";
constexpr char kNthValue[] =
    "SELECT name, type, data, seq, folded FROM vals WHERE key = ?1 ORDER BY seq, folded LIMIT 1 "
    "OFFSET ?2";
constexpr char kValueAfter[] =
    "SELECT name, type, data, seq, folded FROM vals WHERE key = ?1 AND (seq, folded) > (?2, ?3) "
    "ORDER BY seq, folded LIMIT 1";
constexpr char kValueAt[] =
    "SELECT name, type, data, seq, folded FROM vals WHERE key = ?1 AND seq = ?2 AND folded = ?3";
constexpr char kNthValueByName[] =
    "SELECT name, type, data, 0, folded FROM vals WHERE key = ?1 ORDER BY folded LIMIT 1 "
    "OFFSET ?2";
constexpr char kValueAfterByName[] =
    "SELECT name, type, data, 0, folded FROM vals WHERE key = ?1 AND ?2 = 0 AND folded > ?3 "
    "ORDER BY folded LIMIT 1";
constexpr char kValueAtByName[] =
    "SELECT name, type, data, 0, folded FROM vals WHERE key = ?1 AND ?2 = 0 AND folded = ?3";
// The rows of keys a copy makes, and of their values, many to a statement. IGNORE rather than
// the default ABORT: a statement that cannot fail halfway needs no journal of its own, and the
// copy checks that every row went in. Values keep their seq: the key they go into holds no other.
constexpr char kCopiedKeys[] = "INSERT OR IGNORE INTO keys (id, parent, name, folded) VALUES ";
constexpr char kCopiedValues[] =
    "INSERT OR IGNORE INTO vals (key, name, folded, type, data, seq) VALUES ";
// A key the copy makes below one that was there, unless it is there too.
constexpr char kInsertCopiedKey[] =
    "INSERT INTO keys (id, parent, name, folded) VALUES (?1, ?2, ?3, ?4) "
    "ON CONFLICT (parent, folded) DO NOTHING";
// The first row that no key has ever had.
constexpr char kNextKeyRow[] =
    "SELECT max(coalesce((SELECT seq FROM sqlite_sequence WHERE name = 'keys'), 0), "
    "coalesce((SELECT max(id) FROM keys), 0)) + 1";
// A value copied into a key that holds values already, after its own.
constexpr char kInsertNewValue[] =
    "INSERT INTO vals (key, name, folded, type, data, seq) VALUES (?1, ?2, ?3, ?4, "
    "?5, " PACETUNE_NEXT_SEQ ") ON CONFLICT (key, folded) DO NOTHING";
#undef PACETUNE_NEXT_SEQ
// Whether ?2 is ?1 or a key above it.
constexpr char kAncestorOrSelf[] =
    "WITH RECURSIVE up (id) AS (SELECT ?1 UNION SELECT keys.parent FROM keys JOIN up ON "
    "keys.id = up.id WHERE keys.parent IS NOT NULL) SELECT EXISTS (SELECT 1 FROM up WHERE id = ?2)";
#define PACETUNE_TREE                                   \
    "WITH RECURSIVE tree (id) AS (SELECT ?1 UNION ALL " \
    "SELECT keys.id FROM keys JOIN tree ON keys.parent = tree.id) "
constexpr char kDeniedInTree[] =
    PACETUNE_TREE "SELECT count(*) FROM keys WHERE denied AND id IN tree";
constexpr char kDeleteTreeValues[] = PACETUNE_TREE "DELETE FROM vals WHERE key IN tree";
constexpr char kDeleteTreeKeys[] = PACETUNE_TREE "DELETE FROM keys WHERE id IN tree";
#undef PACETUNE_TREE

// Runs sql, which selects by key and folded value name, and hands its one row to readRow;
// kErrorFileNotFound when the key holds no such value.
template <typename ReadRow>
RegStatus readValueRow(HiveConnection& connection, const char* sql, qint64 keyId,
                       const QString& name, ReadRow readRow) {
    sqlite3_stmt* statement = nullptr;
    if (const RegStatus status = connection.prepare(sql, &statement)) {
        return status;
    }
    Query select(statement);
    select.bind(1, keyId);
    select.bind(2, foldRegistryName(name));
    const int code = select.step();
    if (code == SQLITE_DONE) {
        return kErrorFileNotFound;
    }
    if (code != SQLITE_ROW) {
        return connection.sqlFailure(code);
    }
    readRow(statement);
    return kErrorSuccess;
}

}  // namespace

namespace {

// The full statements of the batches, which the connection keeps by these texts.
const QByteArray kFullCopiedKeys = HiveRowBatch::rowsText(kCopiedKeys, 4, HiveRowBatch::kRows);
const QByteArray kFullCopiedValues = HiveRowBatch::rowsText(kCopiedValues, 6, HiveRowBatch::kRows);

}  // namespace

HiveTree::HiveTree(HiveConnection& connection)
    : connection_(connection), heldKeys_(connection, kCopiedKeys, 4, kFullCopiedKeys) {
    connection_.setStatementGate(&HiveTree::beforeStatement, this);
}

HiveTree::~HiveTree() = default;

RegStatus HiveTree::currentRow(qint64 id, KeyRow* row) {
    if (walkedTo(id, row)) {
        return kErrorSuccess;  // found or made in this transaction, and nothing deleted since
    }
    return keyRow(id, row);
}

RegStatus HiveTree::keyRow(qint64 id, KeyRow* row) {
    sqlite3_stmt* statement = nullptr;
    if (const RegStatus status = connection_.prepare(kKeyRow, &statement)) {
        return status;
    }
    Query select(statement);
    select.bind(1, id);
    const int code = select.step();
    if (code == SQLITE_DONE) {
        return kErrorFileNotFound;
    }
    if (code != SQLITE_ROW) {
        return connection_.sqlFailure(code);
    }
    row->id = id;
    row->denied = integerAt(statement, 0) != 0;
    return kErrorSuccess;
}

RegStatus HiveTree::startRow(qint64 from, KeyRow* row) {
    const RegStatus status = keyRow(from, row);
    return status == kErrorFileNotFound ? kErrorKeyDeleted : status;
}

RegStatus HiveTree::findChild(qint64 parent, const QByteArray& folded, KeyRow* row, bool* found) {
    sqlite3_stmt* statement = nullptr;
    if (const RegStatus status = connection_.prepare(kFindChild, &statement)) {
        return status;
    }
    Query select(statement);
    select.bind(1, parent);
    select.bindKeptName(2, folded);
    const int code = select.step();
    *found = code == SQLITE_ROW;
    if (code == SQLITE_ROW) {
        row->id = integerAt(statement, 0);
        row->denied = integerAt(statement, 1) != 0;
    } else if (code != SQLITE_DONE) {
        return connection_.sqlFailure(code);
    }
    return kErrorSuccess;
}

RegStatus HiveTree::spelledPath(qint64 from, const QStringList& components, QString* spelled) {
    KeyRow start;
    if (const RegStatus status = startRow(from, &start)) {
        return status;
    }
    sqlite3_stmt* statement = nullptr;
    if (const RegStatus status = connection_.prepare(kChildName, &statement)) {
        return status;
    }
    QStringList names;
    qint64 current = from;
    for (const QString& component : components) {
        Query select(statement);
        select.bind(1, current);
        select.bind(2, foldRegistryName(component));
        const int code = select.step();
        if (code == SQLITE_DONE) {
            return kErrorFileNotFound;
        }
        if (code != SQLITE_ROW) {
            return connection_.sqlFailure(code);
        }
        current = integerAt(statement, 0);
        names.append(nameAt(statement, 1));
    }
    *spelled = names.join(QLatin1Char('\\'));
    return kErrorSuccess;
}

RegStatus HiveTree::storedValueName(qint64 keyId, const QString& name, QString* stored) {
    return readValueRow(connection_, kValueName, keyId, name,
                        [&](sqlite3_stmt* row) { *stored = nameAt(row, 0); });
}

namespace {

// One key as the tree walk reads it. The texts point into SQLite's row, and are good until the
// walk steps on to the key's values.
struct WalkedKey {
    qint64 id = 0;
    const char* name = nullptr;
    int nameSize = 0;
    const char* folded = nullptr;
    int foldedSize = 0;
    bool hasKeysBelow = false;
    int depth = 0;  // below the key the walk began at
};

// One value of the key being walked, read as the calls read it; good until the next.
struct WalkedValue {
    const char* name = nullptr;
    int nameSize = 0;
    const char* folded = nullptr;
    int foldedSize = 0;
    qint64 type = 0;
    const void* data = nullptr;
    int dataSize = 0;
    qint64 seq = 0;
};

const char* textAt(sqlite3_stmt* statement, int column) {
    return reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
}

// The key from and, with recursive, every key below it, in one ordered pass over the indexes:
// each key before the keys below it, the keys below one in the order enumKey gives them. For each
// key, onKey(key, context, &below) comes first, with the context of its level, and gives the
// context of the keys below it; then onValue(value, below) for each of its values, and
// onEnd(below) once they are read, before the keys below it. One open
// statement a level, from the top down to the key being read, each standing on the first row
// of the next key at its level (or done). Kept here rather than on the call stack, so that no
// tree is too deep to walk; the statements of levels left are kept for the next key that deep.
template <typename Context, typename OnKey, typename OnValue, typename OnEnd>
RegStatus walkTree(HiveConnection& connection, qint64 from, bool byName, bool recursive,
                   const Context& top, OnKey onKey, OnValue onValue, OnEnd onEnd) {
    struct Level {
        sqlite3_stmt* statement = nullptr;
        Context context;
        bool onRow = false;
        bool done = false;
    };
    QList<sqlite3_stmt*> statements;  // by depth
    QList<Level> levels;
    const auto finish = [&](RegStatus status) {
        for (sqlite3_stmt* statement : statements) {
            sqlite3_finalize(statement);
        }
        return status;
    };
    const auto descend = [&](qint64 id, const Context& context) {
        const qsizetype depth = levels.size();
        if (depth == statements.size()) {
            const char* sql = depth == 0 ? (byName ? kKeyWithValuesByName : kKeyWithValues)
                                         : (byName ? kBelowWithValuesByName : kBelowWithValues);
            sqlite3_stmt* statement = nullptr;
            if (const RegStatus status = connection.prepareOwn(sql, &statement)) {
                return status;
            }
            statements.append(statement);
        }
        sqlite3_stmt* statement = statements.at(depth);
        sqlite3_reset(statement);
        sqlite3_bind_int64(statement, 1, id);
        levels.append(Level{statement, context, false, false});
        return kErrorSuccess;
    };
    if (const RegStatus status = descend(from, top)) {
        return finish(status);
    }
    while (!levels.isEmpty()) {
        Level& level = levels.last();
        sqlite3_stmt* const statement = level.statement;
        if (!level.onRow && !level.done) {
            const int code = sqlite3_step(statement);
            if (code == SQLITE_ROW) {
                level.onRow = true;
            } else if (code == SQLITE_DONE) {
                level.done = true;
            } else {
                return finish(connection.sqlFailure(code));
            }
        }
        if (level.done) {
            sqlite3_reset(statement);
            levels.removeLast();
            continue;
        }
        level.onRow = false;
        const WalkedKey key{integerAt(statement, 0),
                            textAt(statement, 1),
                            sqlite3_column_bytes(statement, 1),
                            textAt(statement, 2),
                            sqlite3_column_bytes(statement, 2),
                            integerAt(statement, 3) != 0,
                            int(levels.size() - 1)};
        Context below = level.context;
        if (const RegStatus status = onKey(key, level.context, &below)) {
            return finish(status);
        }
        // The key's values, up to the first row of the next key.
        for (;;) {
            if (sqlite3_column_type(statement, 4) != SQLITE_NULL) {
                const WalkedValue value{textAt(statement, 4),
                                        sqlite3_column_bytes(statement, 4),
                                        textAt(statement, 5),
                                        sqlite3_column_bytes(statement, 5),
                                        integerAt(statement, 6),
                                        sqlite3_column_blob(statement, 7),
                                        sqlite3_column_bytes(statement, 7),
                                        integerAt(statement, 8)};
                if (const RegStatus status = onValue(value, below)) {
                    return finish(status);
                }
            }
            const int code = sqlite3_step(statement);
            if (code == SQLITE_DONE) {
                level.done = true;
                break;
            }
            if (code != SQLITE_ROW) {
                return finish(connection.sqlFailure(code));
            }
            if (integerAt(statement, 0) != key.id) {
                level.onRow = true;
                break;
            }
        }
        if (const RegStatus status = onEnd(below)) {
            return finish(status);
        }
        // descend() may move this level's entry, which is not used after it.
        if (recursive && key.hasKeysBelow) {
            if (const RegStatus status = descend(key.id, below)) {
                return finish(status);
            }
        }
    }
    return finish(kErrorSuccess);
}

}  // namespace

RegStatus HiveTree::readTree(
    qint64 from, int maxDepth,
    const std::function<RegStatus(const QString& path, const QList<HiveStoredValue>& values)>&
        visit,
    bool* tooDeep) {
    *tooDeep = false;
    KeyRow start;
    if (const RegStatus status = startRow(from, &start)) {
        return status;
    }
    QString path;
    QList<HiveStoredValue> values;
    const auto onKey = [&](const WalkedKey& key, qsizetype pathLength, qsizetype* below) {
        if (key.depth > maxDepth) {
            *tooDeep = true;
            return kErrorInvalidParameter;
        }
        path.truncate(pathLength);
        if (key.depth > 0) {
            const QString name = nameFromBytes(key.name, key.nameSize);
            path += path.isEmpty() ? name : QLatin1Char('\\') + name;
        }
        *below = path.size();
        values.clear();
        return kErrorSuccess;
    };
    const auto onValue = [&](const WalkedValue& value, qsizetype) {
        const auto* data = static_cast<const char*>(value.data);
        values.append(HiveStoredValue{
            nameFromBytes(value.name, value.nameSize),
            RegValue{RegType(value.type), data ? QByteArray(data, value.dataSize) : QByteArray()}});
        return kErrorSuccess;
    };
    return walkTree<qsizetype>(connection_, from, byName(), true, 0, onKey, onValue,
                               [&](qsizetype) { return visit(path, values); });
}

RegStatus HiveTree::lieBelow(qint64 id, qint64 ancestor, bool* below) {
    sqlite3_stmt* statement = nullptr;
    if (const RegStatus status = connection_.prepare(kAncestorOrSelf, &statement)) {
        return status;
    }
    Query select(statement);
    select.bind(1, id);
    select.bind(2, ancestor);
    const int code = select.step();
    if (code != SQLITE_ROW) {
        return connection_.sqlFailure(code);
    }
    *below = integerAt(statement, 0) != 0;
    return kErrorSuccess;
}

namespace {}  // namespace

RegStatus HiveTree::copyTree(qint64 from, qint64 to, bool toMade, bool recursive, int maxDepth,
                             bool overwrite, qsizetype maxValueNameLength, bool* declined) {
    *declined = false;
    // The copy writes values into to, which may be the last key made: its values are no longer
    // only those counted.
    madeKey_ = 0;
    const auto decline = [&] {
        *declined = true;
        return kErrorAccessDenied;
    };
    KeyRow start;
    if (const RegStatus status = startRow(from, &start)) {
        return status;
    }
    int toDepth = 0;
    // The keys the copy makes take the rows from here on, one after the other.
    qint64 nextRow = 0;
    if (recursive) {
        // Trees that overlap would see the copy's own writes as they are read; those are read
        // whole first, key by key.
        bool related = false;
        if (const RegStatus status = lieBelow(to, from, &related)) {
            return status;
        }
        if (!related) {
            if (const RegStatus status = lieBelow(from, to, &related)) {
                return status;
            }
        }
        if (related) {
            return decline();
        }
        if (const RegStatus status = depthOf(to, &toDepth)) {
            return status;
        }
        sqlite3_stmt* statement = nullptr;
        if (const RegStatus status = connection_.prepare(kNextKeyRow, &statement)) {
            return status;
        }
        Query select(statement);
        const int code = select.step();
        if (code != SQLITE_ROW) {
            return connection_.sqlFailure(code);
        }
        nextRow = integerAt(statement, 0);
    }
    const qint64 sizeLimit = connection_.maxValueSize();
    HiveRowBatch keys(connection_, kCopiedKeys, 4, kFullCopiedKeys);
    HiveRowBatch values(connection_, kCopiedValues, 6, kFullCopiedValues);
    const auto flush = [&](HiveRowBatch& batch) {
        bool complete = true;
        const RegStatus status = batch.flush(&complete);
        return status != kErrorSuccess ? status : complete ? kErrorSuccess : decline();
    };
    // Where a key's values and the keys below it go. Into a key the copy made, no key or value
    // can meet one that was there: those go into the batches, the others one by one.
    struct Into {
        qint64 key = 0;
        bool made = false;
    };
    const auto onKey = [&](const WalkedKey& key, const Into& parent, Into* into) {
        if (key.depth == 0) {
            return kErrorSuccess;  // the key copied from, whose values go into to
        }
        // Each key is a call of its own on the course this stands for, with the bound on its
        // work.
        connection_.startCall();
        // A name the path rules would take apart or refuse.
        if (key.depth > maxDepth || key.nameSize == 0 ||
            std::memchr(key.name, '\\', std::size_t(key.nameSize)) ||
            (key.nameSize > kMaxKeyNameLength &&
             nameFromBytes(key.name, key.nameSize).size() > kMaxKeyNameLength)) {
            return decline();
        }
        if (parent.made) {
            if (toDepth + key.depth > kMaxKeyDepth) {
                return decline();
            }
            *into = Into{nextRow++, true};
            keys.addInteger(into->key);
            keys.addInteger(parent.key);
            keys.addText(key.name, key.nameSize);
            keys.addText(key.folded, key.foldedSize);
            return keys.endRow() ? flush(keys) : kErrorSuccess;
        }
        // Out of reach of the writes below: the copy is not in the tree copied.
        const QByteArray keyName(key.name, key.nameSize);
        const QByteArray keyFolded(key.folded, key.foldedSize);
        sqlite3_stmt* statement = nullptr;
        if (const RegStatus status = connection_.prepare(kInsertCopiedKey, &statement)) {
            return status;
        }
        Query insert(statement);
        insert.bind(1, nextRow);
        insert.bind(2, parent.key);
        insert.bindName(3, keyName);
        insert.bindName(4, keyFolded);
        const int inserted = insert.step();
        if (inserted != SQLITE_DONE) {
            return connection_.sqlFailure(inserted);
        }
        if (connection_.changes() > 0) {
            if (toDepth + key.depth > kMaxKeyDepth) {
                return decline();
            }
            insertedSerial_ = connection_.writeSerial();
            *into = Into{nextRow++, true};
            return kErrorSuccess;
        }
        // The key was there: found by the folded name as stored.
        KeyRow found;
        bool there = false;
        if (const RegStatus status = findChild(parent.key, keyFolded, &found, &there)) {
            return status;
        }
        if (!there || found.denied) {
            return decline();
        }
        *into = Into{found.id, false};
        return kErrorSuccess;
    };
    const auto onValue = [&](const WalkedValue& value, const Into& into) {
        // Refused where the calls would refuse it.
        if (value.dataSize > sizeLimit ||
            (value.nameSize > maxValueNameLength &&
             nameFromBytes(value.name, value.nameSize).size() > maxValueNameLength)) {
            return decline();
        }
        if (into.made) {
            // The key holds no other values: each keeps its place.
            values.addInteger(into.key);
            values.addText(value.name, value.nameSize);
            values.addText(value.folded, value.foldedSize);
            values.addInteger(value.type);
            values.addBlob(value.data, value.dataSize);
            values.addInteger(value.seq);
            return values.endRow() ? flush(values) : kErrorSuccess;
        }
        // Into a key that holds values, a value of the same name is written over, or without
        // overwrite stops the copy.
        const char* const sql = overwrite ? kUpsertValue : kInsertNewValue;
        sqlite3_stmt* statement = nullptr;
        if (const RegStatus status = connection_.prepare(sql, &statement)) {
            return status;
        }
        Query insert(statement);
        insert.bind(1, into.key);
        sqlite3_bind_text64(statement, 2, value.name, sqlite3_uint64(value.nameSize), SQLITE_STATIC,
                            SQLITE_UTF8);
        sqlite3_bind_text64(statement, 3, value.folded, sqlite3_uint64(value.foldedSize),
                            SQLITE_STATIC, SQLITE_UTF8);
        insert.bind(4, value.type);
        // Never NULL: empty data is an empty blob.
        sqlite3_bind_blob64(statement, 5, value.data ? value.data : "",
                            sqlite3_uint64(value.dataSize), SQLITE_STATIC);
        const int code = insert.step();
        if (code != SQLITE_DONE) {
            return connection_.sqlFailure(code);
        }
        if (!overwrite && connection_.changes() == 0) {
            return decline();  // the value exists, and the question is the caller's
        }
        return kErrorSuccess;
    };
    if (const RegStatus status =
            walkTree<Into>(connection_, from, false, recursive, Into{to, toMade}, onKey, onValue,
                           [](const Into&) { return kErrorSuccess; })) {
        return status;
    }
    for (HiveRowBatch* batch : {&keys, &values}) {
        if (const RegStatus status = flush(*batch)) {
            return status;
        }
    }
    return kErrorSuccess;
}

RegStatus HiveTree::depthOf(qint64 id, int* depth) {
    if (id <= kLastRootRow) {
        *depth = 0;
        return kErrorSuccess;
    }
    sqlite3_stmt* statement = nullptr;
    if (const RegStatus status = connection_.prepare(kDepth, &statement)) {
        return status;
    }
    Query select(statement);
    select.bind(1, id);
    const int code = select.step();
    if (code != SQLITE_ROW) {
        return connection_.sqlFailure(code);
    }
    *depth = int(integerAt(statement, 0)) - 1;
    return kErrorSuccess;
}

bool HiveTree::walkedTo(qint64 id, KeyRow* row) const {
    if (!walkCurrent()) {
        return false;
    }
    if (walkStart_.id == id) {
        *row = walkStart_;
        return true;
    }
    for (const KeyRow& walked : walkRows_) {
        if (walked.id == id) {
            *row = walked;
            return true;
        }
    }
    return false;
}

void HiveTree::forgetWalk() {
    walkKnown_ = false;
    walkNames_.clear();
    walkFolded_.clear();
    walkRows_.clear();
}

RegStatus HiveTree::walk(qint64 from, const QStringList& components, bool create, bool ignoreDeny,
                         KeyRow* row, bool* created) {
    QVarLengthArray<QStringView, 32> names;
    names.reserve(components.size());
    for (const QString& component : components) {
        names.append(component);
    }
    return walk(from, std::span<const QStringView>(names.constData(), size_t(names.size())), create,
                ignoreDeny, row, created);
}

RegStatus HiveTree::walk(qint64 from, std::span<const QStringView> components, bool create,
                         bool ignoreDeny, KeyRow* row, bool* created) {
    const qsizetype count = qsizetype(components.size());
    KeyRow current;
    qsizetype level = 0;
    // A level spelled as in the last walk is the same key; one spelled otherwise is when it
    // folds the same. The level where the walks part keeps the bytes folded for it here.
    QByteArray folded;
    qsizetype foldedLevel = -1;
    if (walkCurrent() && walkFrom_ == from) {
        current = walkStart_;
        while (level < count && level < walkNames_.size()) {
            if (walkNames_.at(level) != components[level]) {
                nameAndFoldedBytes(components[level], &nameBytes_, &folded);
                if (folded != walkFolded_.at(level)) {
                    foldedLevel = level;
                    break;
                }
            }
            current = walkRows_.at(level);
            ++level;
        }
        walkNames_.resize(level);
        walkFolded_.resize(level);
        walkRows_.resize(level);
    } else {
        forgetWalk();
        if (const RegStatus status = startRow(from, &current)) {
            return status;
        }
        if (connection_.writing()) {
            walkKnown_ = true;
            walkSerial_ = connection_.writeSerial();
            walkFrom_ = from;
            walkStart_ = current;
        }
    }
    // Each level is looked up first and inserted only when missing: an insert that the index on
    // (parent, folded) turns into a no-op still takes a number from the key sequence, which
    // writes a page, so a save into keys that are all there would write the file. Keys that lie
    // too deep to be made may still be walked through.
    int mayMake = -1;  // unknown until a level may have to be made
    for (; level < count; ++level) {
        const QStringView name = components[level];
        if (level != foldedLevel) {
            folded = QByteArray();  // its own buffer: the walk remembers it
            nameAndFoldedBytes(name, &nameBytes_, &folded);
        }
        KeyRow child;
        bool made = false;
        bool found = false;
        // Once this transaction has made a key, the sequence's page is written anyway, so an
        // insert that finds the key there costs nothing more: an import, which makes key after
        // key, then inserts straight away and looks up only what was there already.
        const bool insertFirst = create && insertedInThisWrite();
        if (!insertFirst) {
            if (const RegStatus status = findChild(current.id, folded, &child, &found)) {
                return status;
            }
        }
        if (!found && create && (!current.denied || ignoreDeny)) {
            if (mayMake < 0) {
                int depth = 0;
                if (const RegStatus status = depthOf(from, &depth)) {
                    return status;
                }
                mayMake = depth + count <= kMaxKeyDepth ? 1 : 0;
            }
            if (mayMake) {
                // Inside a step, one that makes more than one level undoes all of them when a
                // later one fails.
                if (level + 1 < count) {
                    if (const RegStatus status = connection_.takeStepSavepoint()) {
                        return status;
                    }
                }
                const int holding = holdingOf(current.id);
                // Row numbers run out at the largest: the last ones go to SQLite, which says so.
                if (holding >= 0 && nextHeldRow_ < std::numeric_limits<qint64>::max() &&
                    !holding_[holding].names.contains(folded)) {
                    // Below a key made in this transaction, only the keys made since: this one
                    // is new, and takes the next row.
                    child.id = nextHeldRow_++;
                    heldKeys_.addInteger(child.id);
                    heldKeys_.addInteger(current.id);
                    heldKeys_.addText(nameBytes_.constData(), int(nameBytes_.size()));
                    heldKeys_.addText(folded.constData(), int(folded.size()));
                    holding_[holding].names.insert(folded);
                    made = true;
                    if (heldKeys_.endRow()) {
                        if (const RegStatus status = putInHeldKeys(false)) {
                            return status;
                        }
                    }
                } else {
                    sqlite3_stmt* statement = nullptr;
                    if (const RegStatus status = connection_.prepare(kInsertKey, &statement)) {
                        return status;
                    }
                    Query insert(statement);
                    insert.bind(1, current.id);
                    insert.bindKeptName(2, nameBytes_);
                    insert.bindKeptName(3, folded);
                    const int code = insert.step();
                    if (code != SQLITE_DONE) {
                        return connection_.sqlFailure(code);
                    }
                    made = connection_.changes() > 0;
                    if (made) {
                        child.id = connection_.lastInsertRowid();
                        nextHeldRow_ = child.id + 1;  // it took the first row no key ever had
                    }
                }
                if (made) {
                    keepHolding(current.id, child.id);
                    insertedSerial_ = connection_.writeSerial();
                    madeKey_ = child.id;
                    madeKeyValues_ = 0;
                    child.denied = false;
                    if (created) {
                        *created = true;
                    }
                }
            }
        }
        if (!made) {
            if (insertFirst) {
                if (const RegStatus status = findChild(current.id, folded, &child, &found)) {
                    return status;
                }
            }
            if (!found) {
                if (!create) {
                    return kErrorFileNotFound;
                }
                if (current.denied && !ignoreDeny) {
                    return kErrorAccessDenied;
                }
                return connection_.refuse(
                    QStringLiteral("A registry tree may be at most %1 levels deep "
                                   "below its root key.")
                        .arg(kMaxKeyDepth));
            }
        }
        if (walkKnown_) {
            walkNames_.append(name.toString());
            walkFolded_.append(std::move(folded));
            walkRows_.append(child);
        }
        current = child;
    }
    *row = current;
    return kErrorSuccess;
}

RegStatus HiveTree::beforeStatement(void* tree, const char* sql, bool takesBack) {
    auto* self = static_cast<HiveTree*>(tree);
    if (self->puttingIn_) {
        return kErrorSuccess;
    }
    if (takesBack) {
        self->dropHeldKeys();
        return kErrorSuccess;
    }
    // The writes of a value touch no key: an import sets a key's values before it makes the
    // next key.
    if (sql == kUpsertValue || sql == kUpsertNewKeyValue || sql == kInsertNewValue ||
        sql == kUpdateValue) {
        return kErrorSuccess;
    }
    return self->putInHeldKeys(true);
}

int HiveTree::holdingOf(qint64 parent) const {
    if (!connection_.writing() || heldSerial_ != connection_.writeSerial() ||
        heldOpening_ != connection_.openings()) {
        return -1;
    }
    for (int i = 0; i < 2; ++i) {
        if (holding_[i].parent != 0 && holding_[i].parent == parent &&
            holding_[i].names.size() < kMaxHeldNames) {
            return i;
        }
    }
    return -1;
}

void HiveTree::keepHolding(qint64 parent, qint64 key) {
    const int holding = holdingOf(parent);
    Holding above = holding >= 0 ? std::move(holding_[holding]) : Holding{};
    holding_[0] = std::move(above);
    holding_[1] = Holding{key, {}};
    connection_.setGateWanted(true);
    heldSerial_ = connection_.writeSerial();
    heldOpening_ = connection_.openings();
}

void HiveTree::dropHeldKeys() {
    heldKeys_.clear();
    holding_[0] = Holding{};
    holding_[1] = Holding{};
    connection_.setGateWanted(false);
}

RegStatus HiveTree::putInHeldKeys(bool endHolding) {
    if (endHolding) {
        holding_[0] = Holding{};
        holding_[1] = Holding{};
        connection_.setGateWanted(false);
    }
    if (heldKeys_.rows() == 0) {
        return kErrorSuccess;
    }
    if (heldOpening_ != connection_.openings() || !connection_.inTransaction()) {
        heldKeys_.clear();
        return kErrorSuccess;  // the transaction they were made in is gone, and they with it
    }
    bool complete = true;
    puttingIn_ = true;  // the statement passes the gate too
    const RegStatus status = heldKeys_.flush(&complete);
    puttingIn_ = false;
    if (status != kErrorSuccess) {
        // Kept when they did not go in: the next statement tries again, so that no commit
        // passes them by (a save commits the values before a step that failed, and some of
        // those values may lie in these keys).
        connection_.setGateWanted(true);
        return status;
    }
    if (!complete) {
        // Only a file changed behind SQLite's back holds one of those rows or names already.
        return connection_.damaged(
            QStringLiteral("%1 is damaged (a new key's row or name was taken already).")
                .arg(connection_.shownPath()));
    }
    return kErrorSuccess;
}

RegStatus HiveTree::enumerate(RegKey cursor, qint64 keyId, bool values, std::uint32_t index,
                              const std::function<void(sqlite3_stmt*)>& readRow) {
    // The cursor is good while nothing has written since it was left: data_version tells of
    // other connections' commits, the connection's writes() and openings() of our own.
    qint64 version = 0;
    if (const RegStatus status = connection_.dataVersion(&version)) {
        return status;
    }
    const auto found = cursors_.find(cursor);
    const bool current = found != cursors_.end() && found->values == values &&
                         found->keyId == keyId && found->dataVersion == version &&
                         found->writes == connection_.writes() &&
                         found->opening == connection_.openings();
    const bool byName = this->byName();
    const char* sql = values ? (byName ? kNthValueByName : kNthValue) : kNthKey;
    bool continues = false;
    if (current && index == found->index + 1) {
        sql = values ? (byName ? kValueAfterByName : kValueAfter) : kKeyAfter;
        continues = true;
    } else if (current && index == found->index) {
        sql = values ? (byName ? kValueAtByName : kValueAt) : kKeyAt;
        continues = true;
    }
    sqlite3_stmt* statement = nullptr;
    if (const RegStatus status = connection_.prepare(sql, &statement)) {
        return status;
    }
    Query select(statement);
    select.bind(1, keyId);
    if (!continues) {
        select.bind(2, qint64(index));
    } else if (values) {
        select.bind(2, found->seq);
        select.bindName(3, found->folded);
    } else {
        select.bindName(2, found->folded);
    }
    const int code = select.step();
    if (code == SQLITE_DONE) {
        return kErrorNoMoreItems;
    }
    if (code != SQLITE_ROW) {
        return connection_.sqlFailure(code);
    }
    readRow(statement);
    const int foldedColumn = sqlite3_column_count(statement) - 1;
    const qint64 seq = values ? integerAt(statement, foldedColumn - 1) : 0;
    cursors_.insert(cursor, Cursor{values, keyId, index, seq, rawTextAt(statement, foldedColumn),
                                   version, connection_.writes(), connection_.openings()});
    return kErrorSuccess;
}

RegStatus HiveTree::prepareKeyWrites() {
    // A file of the first format has no seq to insert until its first write converts it.
    if (byName()) {
        return connection_.prepareAhead({kKeyRow, kFindChild, kInsertKey, kUpdateValue});
    }
    return connection_.prepareAhead({kKeyRow, kFindChild, kInsertKey, kUpdateValue, kUpsertValue});
}

RegStatus HiveTree::setValue(qint64 keyId, const QString& name, const RegValue& value) {
    const qint64 limit = connection_.maxValueSize();
    if (value.data.size() > limit) {
        return connection_.refuse(
            QStringLiteral("A value may hold at most %1 bytes; this one holds %2.")
                .arg(limit)
                .arg(value.data.size()));
    }
    QByteArray& nameBytes = valueNameBytes_;
    QByteArray& foldedBytes = valueFoldedBytes_;
    nameAndFoldedBytes(name, &nameBytes, &foldedBytes);
    // A key made in this transaction has only the values written since, which come one after
    // the other: the value goes straight to the insert, in the next place.
    if (keyId == madeKey_ && insertedInThisWrite()) {
        sqlite3_stmt* statement = nullptr;
        if (const RegStatus status = connection_.prepare(kUpsertNewKeyValue, &statement)) {
            return status;
        }
        Query upsert(statement);
        upsert.bind(1, keyId);
        upsert.bindKeptName(2, nameBytes);
        upsert.bindKeptName(3, foldedBytes);
        upsert.bind(4, qint64(value.type));
        upsert.bindBlob(5, value.data);
        upsert.bind(6, ++madeKeyValues_);
        const int code = upsert.step();
        return code == SQLITE_DONE ? kErrorSuccess : connection_.sqlFailure(code);
    }
    // A value that is there already is changed in place.
    sqlite3_stmt* statement = nullptr;
    if (const RegStatus status = connection_.prepare(kUpdateValue, &statement)) {
        return status;
    }
    {
        Query update(statement);
        update.bind(1, keyId);
        update.bindKeptName(2, foldedBytes);
        update.bind(3, qint64(value.type));
        update.bindBlob(4, value.data);
        const int code = update.step();
        if (code != SQLITE_DONE) {
            return connection_.sqlFailure(code);
        }
        if (connection_.changes() > 0) {
            return kErrorSuccess;
        }
    }
    // A new value, or one that holds this type and data already.
    if (const RegStatus status = connection_.prepare(kUpsertValue, &statement)) {
        return status;
    }
    Query upsert(statement);
    upsert.bind(1, keyId);
    upsert.bindKeptName(2, nameBytes);
    upsert.bindKeptName(3, foldedBytes);
    upsert.bind(4, qint64(value.type));
    upsert.bindBlob(5, value.data);
    const int code = upsert.step();
    return code == SQLITE_DONE ? kErrorSuccess : connection_.sqlFailure(code);
}

RegStatus HiveTree::queryValue(qint64 keyId, const QString& name, RegValue* value) {
    return readValueRow(connection_, kSelectValue, keyId, name, [&](sqlite3_stmt* row) {
        if (value) {
            value->type = RegType(integerAt(row, 0));
            value->data = blobAt(row, 1);
        }
    });
}

RegStatus HiveTree::deleteValue(qint64 keyId, const QString& name) {
    sqlite3_stmt* statement = nullptr;
    if (const RegStatus status = connection_.prepare(kDeleteValue, &statement)) {
        return status;
    }
    Query remove(statement);
    remove.bind(1, keyId);
    remove.bind(2, foldRegistryName(name));
    const int code = remove.step();
    if (code != SQLITE_DONE) {
        return connection_.sqlFailure(code);
    }
    return connection_.changes() > 0 ? kErrorSuccess : kErrorFileNotFound;
}

RegStatus HiveTree::enumKey(RegKey cursor, qint64 keyId, std::uint32_t index, QString* name) {
    return enumerate(cursor, keyId, false, index, [&](sqlite3_stmt* row) {
        if (name) {
            *name = nameAt(row, 0);
        }
    });
}

RegStatus HiveTree::enumValue(RegKey cursor, qint64 keyId, std::uint32_t index, QString* name,
                              RegValue* value) {
    return enumerate(cursor, keyId, true, index, [&](sqlite3_stmt* row) {
        if (name) {
            *name = nameAt(row, 0);
        }
        if (value) {
            value->type = RegType(integerAt(row, 1));
            value->data = blobAt(row, 2);
        }
    });
}

RegStatus HiveTree::deleteTree(qint64 from, const QStringList& components) {
    KeyRow target;
    if (const RegStatus status = walk(from, components, false, false, &target, nullptr)) {
        return status;
    }
    if (target.id <= kLastRootRow) {
        return kErrorAccessDenied;
    }
    forgetWalk();
    // The whole tree goes, or nothing does: one refusing key keeps all of it.
    {
        sqlite3_stmt* statement = nullptr;
        if (const RegStatus status = connection_.prepare(kDeniedInTree, &statement)) {
            return status;
        }
        Query denied(statement);
        denied.bind(1, target.id);
        const int code = denied.step();
        if (code != SQLITE_ROW) {
            return connection_.sqlFailure(code);
        }
        if (integerAt(statement, 0) > 0) {
            return kErrorAccessDenied;
        }
    }
    for (const char* removal : {kDeleteTreeValues, kDeleteTreeKeys}) {
        sqlite3_stmt* statement = nullptr;
        if (const RegStatus status = connection_.prepare(removal, &statement)) {
            return status;
        }
        Query remove(statement);
        remove.bind(1, target.id);
        const int code = remove.step();
        if (code != SQLITE_DONE) {
            return connection_.sqlFailure(code);
        }
    }
    return kErrorSuccess;
}

RegStatus HiveTree::setDenied(qint64 from, const QStringList& components, bool denied) {
    // Whoever sets an access list may do so below a key that refuses others.
    KeyRow row;
    if (const RegStatus status = walk(from, components, denied, true, &row, nullptr)) {
        return status;
    }
    forgetWalk();
    sqlite3_stmt* statement = nullptr;
    if (const RegStatus status = connection_.prepare(kUpdateDenied, &statement)) {
        return status;
    }
    Query update(statement);
    update.bind(1, qint64(denied ? 1 : 0));
    update.bind(2, row.id);
    const int code = update.step();
    return code == SQLITE_DONE ? kErrorSuccess : connection_.sqlFailure(code);
}

}  // namespace platform
