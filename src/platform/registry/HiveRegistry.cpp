// SPDX-License-Identifier: MIT
#include "HiveRegistry.h"

#include "RegistryPath.h"
#include "hive/HiveSchema.h"

#include <QVarLengthArray>

#include <atomic>
#include <span>

namespace platform {

namespace {

// The longest value name Windows accepts.
constexpr qsizetype kMaxValueNameLength = 16383;

// Handles are unique across every hive of the process, so that a handle given to the wrong
// object is refused there. Multiples of four, as Windows gives them, far below the roots.
std::atomic<RegKey> nextHandle{0x1000};

}  // namespace

HiveRegistry::HiveRegistry(QString path) : connection_(std::move(path)) {}

HiveRegistry::~HiveRegistry() = default;

void HiveRegistry::setLockWait(int milliseconds) {
    connection_.setLockWait(milliseconds);
}

bool HiveRegistry::holdsFile(const QString& path) const {
    return file_.holdsFile(path);
}

RegStatus HiveRegistry::open() {
    return file_.ensureOpen();
}

RegStatus HiveRegistry::openIfExists() {
    file_.neverCreate();
    return file_.ensureOpen();
}

RegStatus HiveRegistry::openReadOnly() {
    file_.readOnly();
    return file_.ensureOpen();
}

void HiveRegistry::prepareForCalls() {
    // Never waits for another program: what needs a lock that one holds (reading while it
    // commits, or switching a hive of an older version over to the journal) is left to the
    // first call, which waits as long as calls do.
    const int lockWait = connection_.lockWait();
    connection_.setLockWait(0);
    if (file_.openExisting() == kErrorSuccess &&
        connection_.prepareWriteTransaction() == kErrorSuccess) {
        tree_.prepareKeyWrites();
    }
    connection_.setLockWait(lockWait);
}

RegStatus HiveRegistry::checkThoroughly(QStringList* problems) {
    const RegStatus status = file_.checkThoroughly(problems);
    if (status != kErrorSuccess && problems->isEmpty() && status != kErrorFileNotFound) {
        problems->append(describeStatus(status));
    }
    return status;
}

RegStatus HiveRegistry::beginSnapshot() {
    if (!connection_.inSnapshot()) {
        if (const RegStatus status = file_.ensureOpen()) {
            return status;
        }
    }
    return connection_.beginSnapshot();
}

void HiveRegistry::endSnapshot() {
    connection_.endSnapshot();
}

qint64 HiveRegistry::maxValueSize() {
    return connection_.maxValueSize();
}

void HiveRegistry::limitValueSize(qint64 bytes) {
    connection_.limitValueSize(bytes);
}

RegStatus HiveRegistry::transact(const std::function<RegStatus()>& body) {
    if (const RegStatus status = file_.ensureOpen()) {
        return status;
    }
    return writeWhole(body);
}

RegStatus HiveRegistry::writeWhole(const std::function<RegStatus()>& body) {
    return connection_.writeTransaction([&] {
        if (const RegStatus status = connection_.takeStepSavepoint()) {
            return status;
        }
        return body();
    });
}

RegStatus HiveRegistry::storeValue(RegKey root, const QString& subKey, bool create,
                                   const QString& name, const RegValue& value) {
    if (const RegStatus status = file_.ensureOpen()) {
        return status;
    }
    // A key that is there takes the value with one statement, which SQLite makes all or nothing;
    // one that is made first takes the step's savepoint before it, so that the keys made go
    // again if the value cannot be written.
    return connection_.writeTransaction([&] {
        RegStatus status = openAndSetValue(root, subKey, false, name, value);
        if (status == kErrorFileNotFound && create) {
            if ((status = connection_.takeStepSavepoint()) == kErrorSuccess) {
                status = openAndSetValue(root, subKey, true, name, value);
            }
        }
        return status;
    });
}

RegStatus HiveRegistry::splitPath(const QString& subKey, QStringList* components) {
    return refusePath(splitRegistryPath(subKey, components));
}

RegStatus HiveRegistry::refusePath(RegStatus status) {
    if (status == kErrorInvalidParameter) {
        return refuse(
            QStringLiteral("A key name may be at most %1 characters long.").arg(kMaxKeyNameLength));
    }
    return status;
}

RegStatus HiveRegistry::resolve(RegKey key, Start* start) {
    if (const qint64 root = rootRow(key)) {
        start->keyId = root;
        start->access = kKeyAllAccess;
        start->predefined = true;
        start->epoch = 0;
        return kErrorSuccess;
    }
    const auto handle = handles_.constFind(key);
    if (handle == handles_.constEnd()) {
        return kErrorInvalidHandle;
    }
    start->keyId = handle->keyId;
    start->access = handle->access;
    start->predefined = false;
    start->epoch = handle->epoch;
    return kErrorSuccess;
}

RegStatus HiveRegistry::checkEpoch(const Start& start) {
    // A handle into a file that has since been replaced names no key of the file there now.
    return start.predefined || start.epoch == file_.epoch() ? kErrorSuccess : kErrorKeyDeleted;
}

// The course of every call that names a key by a handle and a path below it: the handle, the
// path's form, the file at the path now, and whether the handle still belongs to that file.
RegStatus HiveRegistry::startPathCall(RegKey key, const QString& subKey, Start* start,
                                      QStringList* components) {
    if (const RegStatus status = resolve(key, start)) {
        return status;
    }
    if (const RegStatus status = splitPath(subKey, components)) {
        return status;
    }
    if (const RegStatus status = file_.ensureOpen()) {
        return status;
    }
    return checkEpoch(*start);
}

RegStatus HiveRegistry::requireRight(const Start& start, RegAccess right) {
    if (const RegStatus status = checkEpoch(start)) {
        return status;
    }
    HiveTree::KeyRow row;
    if (const RegStatus status = tree_.currentRow(start.keyId, &row)) {
        if (status != kErrorFileNotFound) {
            return status;
        }
        if (start.predefined) {
            return connection_.damaged(QStringLiteral("%1 is damaged (a root key is missing).")
                                           .arg(connection_.shownPath()));
        }
        return kErrorKeyDeleted;
    }
    if (start.predefined) {
        // A root is opened anew by every call, so its access list counts each time.
        return row.denied && (right & kKeyModifyingRights) ? kErrorAccessDenied : kErrorSuccess;
    }
    return (start.access & right) == right ? kErrorSuccess : kErrorAccessDenied;
}

RegStatus HiveRegistry::onKey(RegKey key, RegAccess right, bool write,
                              const std::function<RegStatus(qint64 keyId)>& body) {
    Start start;
    if (const RegStatus status = resolve(key, &start)) {
        return status;
    }
    if (const RegStatus status = file_.ensureOpen()) {
        return status;
    }
    const auto checkedBody = [&] {
        if (const RegStatus status = requireRight(start, right)) {
            return status;
        }
        return body(start.keyId);
    };
    // The writes made through here (a value set or deleted) change rows with one statement
    // each, and so take no savepoint.
    return write ? connection_.writeTransaction(checkedBody)
                 : connection_.readTransaction(checkedBody);
}

RegKey HiveRegistry::addHandle(qint64 keyId, RegAccess access) {
    const RegKey handle = nextHandle.fetch_add(4);
    handles_.insert(handle, Handle{keyId, access, file_.epoch()});
    return handle;
}

RegStatus HiveRegistry::createKey(RegKey parent, const QString& subKey, RegAccess access,
                                  RegKey* result, bool* created) {
    if (!result) {
        return refuse(QStringLiteral("No place was given for the handle of the key."));
    }
    *result = 0;
    if (created) {
        *created = false;
    }
    // The path is split into views of itself: an import makes key after key, and the walk
    // copies only the names of the levels it has not walked before.
    Start start;
    if (const RegStatus status = resolve(parent, &start)) {
        return status;
    }
    HiveTree::KeyRow row;
    if (const RegStatus status = refusePath(checkRegistryPath(subKey))) {
        return status;
    }
    QVarLengthArray<QStringView, 32> names;
    const QStringView relative =
        subKey.startsWith(QLatin1Char('\\')) ? QStringView(subKey).sliced(1) : QStringView(subKey);
    for (qsizetype i = 0, from = 0; !relative.isEmpty() && i <= relative.size(); ++i) {
        if (i == relative.size() || relative[i] == QLatin1Char('\\')) {
            names.append(relative.sliced(from, i - from));
            from = i + 1;
        }
    }
    const std::span<const QStringView> components(names.constData(), size_t(names.size()));
    if (const RegStatus status = file_.ensureOpen()) {
        return status;
    }
    if (const RegStatus status = checkEpoch(start)) {
        return status;
    }

    bool made = false;
    // Most calls find the key in place; the write lock is taken only when a level is missing.
    // Inside a write transaction the lock is held already, so the path is walked only once.
    const bool writing = connection_.inTransaction() && !connection_.inSnapshot();
    RegStatus status = writing ? kErrorFileNotFound : connection_.readTransaction([&] {
        return tree_.walk(start.keyId, components, false, false, &row, nullptr);
    });
    if (status == kErrorFileNotFound) {
        status = connection_.writeTransaction(
            [&] { return tree_.walk(start.keyId, components, true, false, &row, &made); });
    }
    if (status != kErrorSuccess) {
        return status;
    }
    if (!made && row.denied && (access & kKeyModifyingRights)) {
        return kErrorAccessDenied;
    }
    *result = addHandle(row.id, access);
    if (created) {
        *created = made;
    }
    return kErrorSuccess;
}

RegStatus HiveRegistry::openKey(RegKey parent, const QString& subKey, std::uint32_t options,
                                RegAccess access, RegKey* result) {
    if (!result) {
        return refuse(QStringLiteral("No place was given for the handle of the key."));
    }
    *result = 0;
    Start start;
    if (const RegStatus status = resolve(parent, &start)) {
        return status;
    }
    if (options != 0) {
        return refuse(QStringLiteral("The options of opening a key must be 0."));
    }
    QStringList components;
    if (const RegStatus status = splitPath(subKey, &components)) {
        return status;
    }
    if (const RegStatus status = file_.ensureOpen()) {
        return status;
    }
    if (const RegStatus status = checkEpoch(start)) {
        return status;
    }
    HiveTree::KeyRow row;
    const RegStatus status = connection_.readTransaction(
        [&] { return tree_.walk(start.keyId, components, false, false, &row, nullptr); });
    if (status != kErrorSuccess) {
        return status;
    }
    if (row.denied && (access & kKeyModifyingRights)) {
        return kErrorAccessDenied;
    }
    *result = addHandle(row.id, access);
    return kErrorSuccess;
}

RegStatus HiveRegistry::setValue(RegKey key, const QString& name, const RegValue& value) {
    if (name.size() > kMaxValueNameLength) {
        // An unknown handle is reported before the name.
        Start start;
        if (const RegStatus status = resolve(key, &start)) {
            return status;
        }
        return refuse(QStringLiteral("A value name may be at most %1 characters long.")
                          .arg(kMaxValueNameLength));
    }
    return onKey(key, kKeySetValue, true,
                 [&](qint64 keyId) { return tree_.setValue(keyId, name, value); });
}

RegStatus HiveRegistry::storedPath(RegKey key, const QString& subKey, QString* spelled) {
    Start start;
    QStringList components;
    if (const RegStatus status = startPathCall(key, subKey, &start, &components)) {
        return status;
    }
    return connection_.readTransaction(
        [&] { return tree_.spelledPath(start.keyId, components, spelled); });
}

RegStatus HiveRegistry::storedValueName(RegKey key, const QString& name, QString* stored) {
    return onKey(key, kKeyQueryValue, false,
                 [&](qint64 keyId) { return tree_.storedValueName(keyId, name, stored); });
}

RegStatus HiveRegistry::readTree(
    RegKey key, int maxDepth,
    const std::function<RegStatus(const QString& path, const QList<HiveStoredValue>& values)>&
        visit,
    bool* tooDeep) {
    *tooDeep = false;
    return onKey(key, kKeyQueryValue | kKeyEnumerateSubKeys, false,
                 [&](qint64 keyId) { return tree_.readTree(keyId, maxDepth, visit, tooDeep); });
}

RegStatus HiveRegistry::copyTree(RegKey source, int maxDepth, bool recursive, RegKey root,
                                 const QString& subKey, bool overwrite, bool* declined) {
    *declined = false;
    Start from;
    Start to;
    QStringList components;
    if (const RegStatus status = resolve(source, &from)) {
        return status;
    }
    if (!rootRow(root)) {
        return kErrorInvalidHandle;
    }
    if (const RegStatus status = startPathCall(root, subKey, &to, &components)) {
        return status;
    }
    const auto body = [&] {
        const auto decline = [&] {
            *declined = true;
            return kErrorAccessDenied;
        };
        const RegAccess right = kKeyQueryValue | (recursive ? kKeyEnumerateSubKeys : 0);
        if (requireRight(from, right) != kErrorSuccess) {
            return decline();
        }
        // The key copied into, as createKey makes or finds it.
        HiveTree::KeyRow top;
        bool made = false;
        if (tree_.walk(to.keyId, components, true, false, &top, &made) != kErrorSuccess ||
            (!made && top.denied)) {
            return decline();
        }
        return tree_.copyTree(from.keyId, top.id, made, recursive, maxDepth, overwrite,
                              kMaxValueNameLength, declined);
    };
    const RegStatus status = writeWhole(body);
    return *declined ? kErrorSuccess : status;
}

RegStatus HiveRegistry::queryValue(RegKey key, const QString& name, RegValue* value) {
    return onKey(key, kKeyQueryValue, false,
                 [&](qint64 keyId) { return tree_.queryValue(keyId, name, value); });
}

RegStatus HiveRegistry::deleteValue(RegKey key, const QString& name) {
    return onKey(key, kKeySetValue, true,
                 [&](qint64 keyId) { return tree_.deleteValue(keyId, name); });
}

RegStatus HiveRegistry::enumKey(RegKey key, std::uint32_t index, QString* name) {
    return onKey(key, kKeyEnumerateSubKeys, false,
                 [&](qint64 keyId) { return tree_.enumKey(key, keyId, index, name); });
}

RegStatus HiveRegistry::enumValue(RegKey key, std::uint32_t index, QString* name, RegValue* value) {
    return onKey(key, kKeyQueryValue, false,
                 [&](qint64 keyId) { return tree_.enumValue(key, keyId, index, name, value); });
}

RegStatus HiveRegistry::deleteTree(RegKey key, const QString& subKey) {
    Start start;
    QStringList components;
    if (const RegStatus status = startPathCall(key, subKey, &start, &components)) {
        return status;
    }
    return writeWhole([&] { return tree_.deleteTree(start.keyId, components); });
}

RegStatus HiveRegistry::closeKey(RegKey key) {
    if (rootRow(key)) {
        return kErrorSuccess;
    }
    tree_.forgetCursor(key);
    return handles_.remove(key) ? kErrorSuccess : kErrorInvalidHandle;
}

RegStatus HiveRegistry::setDenied(RegKey key, const QString& subKey, bool denied) {
    Start start;
    QStringList components;
    if (const RegStatus status = startPathCall(key, subKey, &start, &components)) {
        return status;
    }
    return writeWhole([&] { return tree_.setDenied(start.keyId, components, denied); });
}

bool HiveRegistry::isDenied(RegKey key, const QString& subKey) {
    Start start;
    QStringList components;
    if (resolve(key, &start) != kErrorSuccess ||
        splitRegistryPath(subKey, &components) != kErrorSuccess ||
        file_.ensureOpen() != kErrorSuccess || checkEpoch(start) != kErrorSuccess) {
        return false;
    }
    HiveTree::KeyRow row;
    const RegStatus status = connection_.readTransaction(
        [&] { return tree_.walk(start.keyId, components, false, false, &row, nullptr); });
    return status == kErrorSuccess && row.denied;
}

QString HiveRegistry::describeStatus(RegStatus status) const {
    const QString text = registryStatusText(status);
    const QString& lastError = connection_.lastError();
    if ((status == kErrorBadDatabase || status == kErrorRegistryIoFailed ||
         status == kErrorInvalidParameter) &&
        !lastError.isEmpty()) {
        return text + QLatin1Char(' ') + lastError;
    }
    return text;
}

}  // namespace platform
