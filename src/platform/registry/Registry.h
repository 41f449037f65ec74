// SPDX-License-Identifier: MIT
#pragma once

#include "RegistryStatus.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>

// The registry calls the program makes, shaped like the Windows registry functions so that the
// Windows backend is a thin forwarder and the hive backend behaves the same way. Names of keys
// and values compare case-insensitively, and one leading backslash in a sub-key path names the
// same key as the path without it. Every call returns a RegStatus; none throws.
namespace platform {

// An open key, or one of the predefined root keys below. Zero is never a valid key.
using RegKey = std::uintptr_t;

inline constexpr RegKey kHkeyClassesRoot = 0x80000000u;
inline constexpr RegKey kHkeyCurrentUser = 0x80000001u;
inline constexpr RegKey kHkeyLocalMachine = 0x80000002u;
inline constexpr RegKey kHkeyUsers = 0x80000003u;
inline constexpr RegKey kHkeyCurrentConfig = 0x80000005u;

// Access rights, with the values Windows gives them.
using RegAccess = std::uint32_t;
inline constexpr RegAccess kKeyQueryValue = 0x0001;
inline constexpr RegAccess kKeySetValue = 0x0002;
inline constexpr RegAccess kKeyCreateSubKey = 0x0004;
inline constexpr RegAccess kKeyEnumerateSubKeys = 0x0008;
inline constexpr RegAccess kKeyNotify = 0x0010;
inline constexpr RegAccess kKeyCreateLink = 0x0020;
inline constexpr RegAccess kReadControl = 0x00020000;
inline constexpr RegAccess kKeyRead = 0x00020019;
inline constexpr RegAccess kKeyWrite = 0x00020006;
inline constexpr RegAccess kKeyAllAccess = 0x000F003F;
// The rights that change a key or its values; a key whose access is refused grants none of them.
inline constexpr RegAccess kKeyModifyingRights = kKeySetValue | kKeyCreateSubKey | kKeyCreateLink;

// Value types, with the values Windows gives them.
using RegType = std::uint32_t;
inline constexpr RegType kRegNone = 0;
inline constexpr RegType kRegSz = 1;
inline constexpr RegType kRegExpandSz = 2;
inline constexpr RegType kRegBinary = 3;
inline constexpr RegType kRegDword = 4;
inline constexpr RegType kRegMultiSz = 7;
inline constexpr RegType kRegQword = 11;

// A value as the registry stores it: its type and its raw bytes. String types hold UTF-16LE
// text with a terminating NUL, as Windows stores them.
struct RegValue {
    RegType type = kRegNone;
    QByteArray data;
};

QByteArray encodeRegString(const QString& text);
QString decodeRegString(const QByteArray& data);

// The name Windows tools use for a root key, e.g. "HKEY_LOCAL_MACHINE"; empty for other keys.
QString rootKeyName(RegKey root);

class Registry {
public:
    virtual ~Registry() = default;

    // RegCreateKeyEx: opens subKey below parent, creating it and every missing level first.
    // created, when given, tells whether the key was new.
    virtual RegStatus createKey(RegKey parent, const QString& subKey, RegAccess access,
                                RegKey* result, bool* created = nullptr) = 0;
    // RegOpenKeyEx: opens an existing key; options must be 0.
    virtual RegStatus openKey(RegKey parent, const QString& subKey, std::uint32_t options,
                              RegAccess access, RegKey* result) = 0;
    // RegSetValueEx: stores a value under name, replacing any value of that name.
    virtual RegStatus setValue(RegKey key, const QString& name, const RegValue& value) = 0;
    // RegQueryValueEx.
    virtual RegStatus queryValue(RegKey key, const QString& name, RegValue* value) = 0;
    // RegDeleteValue.
    virtual RegStatus deleteValue(RegKey key, const QString& name) = 0;
    // RegEnumKeyEx and RegEnumValue: kErrorNoMoreItems past the last entry. Keys come in
    // case-insensitive name order, values in the order they were made (a value written again
    // keeps its place).
    virtual RegStatus enumKey(RegKey key, std::uint32_t index, QString* name) = 0;
    virtual RegStatus enumValue(RegKey key, std::uint32_t index, QString* name,
                                RegValue* value) = 0;
    // RegDeleteTree followed by RegDeleteKey: removes subKey of key with all it holds.
    virtual RegStatus deleteTree(RegKey key, const QString& subKey) = 0;
    // RegCloseKey.
    virtual RegStatus closeKey(RegKey key) = 0;

    // Runs body, whose calls then land together or not at all where the backend can do that
    // (the hive does; the Windows registry runs them one by one). Calls may nest.
    virtual RegStatus transact(const std::function<RegStatus()>& body) { return body(); }

    // Opens subKey below root with kKeyWrite (with create, creating it and every missing level
    // first, as createKey does), stores value under name in it and closes it again: one step of
    // the transaction around it, as transact() around those calls would make it.
    virtual RegStatus storeValue(RegKey root, const QString& subKey, bool create,
                                 const QString& name, const RegValue& value);

    // Gets ready now for the calls to come, where that takes time of its own (the hive opens and
    // checks its file), so that a program can do it while it waits anyway. Creates nothing and
    // changes nothing a call could see; a failure is left to the first call that meets it.
    virtual void prepareForCalls() {}

    // A sentence for status as this backend met it, e.g. "Access is denied." A backend may add
    // what it knows beyond the code, such as which file is damaged.
    virtual QString describeStatus(RegStatus status) const { return registryStatusText(status); }

    // Convenience over setValue for REG_SZ.
    RegStatus setString(RegKey key, const QString& name, const QString& text) {
        return setValue(key, name, RegValue{kRegSz, encodeRegString(text)});
    }

protected:
    // The calls storeValue makes, without the transaction: a backend that runs the step in a
    // transaction of its own kind wraps this.
    RegStatus openAndSetValue(RegKey root, const QString& subKey, bool create, const QString& name,
                              const RegValue& value);
};

// Closes a key when it goes out of scope.
class RegKeyCloser {
public:
    RegKeyCloser(Registry& registry, RegKey key) : registry_(registry), key_(key) {}
    ~RegKeyCloser() { registry_.closeKey(key_); }
    RegKeyCloser(const RegKeyCloser&) = delete;
    RegKeyCloser& operator=(const RegKeyCloser&) = delete;

private:
    Registry& registry_;
    RegKey key_;
};

}  // namespace platform
