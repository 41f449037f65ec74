// SPDX-License-Identifier: MIT
#pragma once

#include "Registry.h"

#include <QHash>
#include <QString>

#include <functional>

struct sqlite3;

// The registry kept in an SQLite file, standing in for the Windows registry where there is
// none. Keys form a tree under the five predefined roots; each write is one durable
// transaction, and several programs may use the same file at once.
//
// Nothing touches the file before the first call. A file that is not a hive of ours is never
// written to: every call then gives kErrorBadDatabase. A file or folder that cannot be used
// gives kErrorRegistryIoFailed. describeStatus() tells which file and why.
//
// Each key may carry a deny flag, which acts like an access list that refuses writing: the key
// cannot be opened with any of kKeyModifyingRights, no sub-key can be created directly below
// it, and neither it nor a tree holding it can be deleted. Reading is still allowed. As on
// Windows, rights are checked when a key is opened: a handle keeps what it was granted.
//
// One object serves one thread at a time.
namespace platform {

// Windows keeps every registry tree within this many levels below its root key.
inline constexpr int kMaxKeyDepth = 512;

class HiveRegistry final : public Registry {
public:
    explicit HiveRegistry(QString path);
    ~HiveRegistry() override;
    HiveRegistry(const HiveRegistry&) = delete;
    HiveRegistry& operator=(const HiveRegistry&) = delete;

    const QString& path() const { return path_; }

    // Opens the file now, creating it when missing, and checks that it is a hive.
    RegStatus open();
    // Why the file last failed with kErrorBadDatabase or kErrorRegistryIoFailed, e.g.
    // "/x/registry.db is not a pacetune registry hive.", or why the last call was refused with
    // kErrorInvalidParameter, e.g. a key deeper than kMaxKeyDepth; empty until then, and again
    // once the file has been opened well.
    QString lastError() const { return lastError_; }

    // Sets or clears the deny flag of subKey below key. Setting it creates the key when
    // missing; clearing it on a missing key gives kErrorFileNotFound.
    RegStatus setDenied(RegKey key, const QString& subKey, bool denied);
    // False also when the key is missing or cannot be read.
    bool isDenied(RegKey key, const QString& subKey);

    // Runs body as one transaction: every write it makes lands, or none does when it returns
    // anything but kErrorSuccess (or the commit fails). Calls may nest.
    RegStatus transact(const std::function<RegStatus()>& body);

    // Refuses with kErrorInvalidParameter to create a key more than kMaxKeyDepth levels below
    // its root; keys that deep already in the file can still be opened.
    RegStatus createKey(RegKey parent, const QString& subKey, RegAccess access, RegKey* result,
                        bool* created = nullptr) override;
    RegStatus openKey(RegKey parent, const QString& subKey, std::uint32_t options, RegAccess access,
                      RegKey* result) override;
    RegStatus setValue(RegKey key, const QString& name, const RegValue& value) override;
    RegStatus queryValue(RegKey key, const QString& name, RegValue* value) override;
    RegStatus deleteValue(RegKey key, const QString& name) override;
    RegStatus enumKey(RegKey key, std::uint32_t index, QString* name) override;
    RegStatus enumValue(RegKey key, std::uint32_t index, QString* name, RegValue* value) override;
    // Deleting a predefined root is refused with kErrorAccessDenied. An empty subKey deletes
    // the key the handle names; the handle then gives kErrorKeyDeleted.
    RegStatus deleteTree(RegKey key, const QString& subKey) override;
    // Only releases the handle; it never touches the file.
    RegStatus closeKey(RegKey key) override;

    QString describeStatus(RegStatus status) const override;

private:
    struct Handle {
        qint64 keyId = 0;
        RegAccess access = 0;
    };
    // Where a call starts: the key's row and the rights the caller holds on it.
    struct Start {
        qint64 keyId = 0;
        RegAccess access = 0;
        bool predefined = false;
    };
    struct KeyRow {
        qint64 id = 0;
        bool denied = false;
    };

    RegStatus ensureOpen();
    RegStatus openExisting();
    RegStatus createFile();
    RegStatus initialise(sqlite3* db, const QString& file);
    RegStatus checkContents();
    void closeDatabase();

    RegStatus resolve(RegKey key, Start* start);
    RegStatus splitPath(const QString& subKey, QStringList* components);
    RegStatus keyRow(qint64 id, KeyRow* row);
    // How many levels the key lies below its root; 0 for a root.
    RegStatus depthOf(qint64 id, int* depth);
    RegStatus findChild(qint64 parent, const QString& name, KeyRow* row, bool* found);
    RegStatus walk(qint64 from, const QStringList& components, bool create, bool ignoreDeny,
                   KeyRow* row, bool* created);
    RegStatus requireRight(const Start& start, RegAccess right);
    // The course of a call on a key's values or sub-keys: resolve the handle, open the file, and
    // in one transaction (a write one when write is set) check that the handle holds right
    // before body runs on the key's row.
    RegStatus onKey(RegKey key, RegAccess right, bool write,
                    const std::function<RegStatus(qint64 keyId)>& body);
    RegKey addHandle(qint64 keyId, RegAccess access);

    RegStatus readTransaction(const std::function<RegStatus()>& body);
    RegStatus writeTransaction(const std::function<RegStatus()>& body);
    RegStatus exec(const char* sql);

    // Turns an SQLite failure into a status and remembers its reason.
    RegStatus sqlFailure(int code);
    RegStatus fileFailure(RegStatus status, const QString& reason);
    // kErrorInvalidParameter, with reason as what describeStatus adds.
    RegStatus refuse(const QString& reason);

    QString path_;
    sqlite3* db_ = nullptr;
    bool databaseBroken_ = false;
    QString lastError_;
    QHash<RegKey, Handle> handles_;
};

}  // namespace platform
