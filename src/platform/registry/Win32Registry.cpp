// SPDX-License-Identifier: MIT
#include "Win32Registry.h"

#include "RegistryPath.h"

#include <QStringList>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <vector>

namespace platform {

namespace {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows strings are UTF-16");

bool isPredefined(RegKey key) {
    return !rootKeyName(key).isEmpty();
}

// Our root constants are the Windows values before sign extension; 64-bit Windows wants its
// own HKEY constants, so the roots are mapped rather than cast.
HKEY toHkey(RegKey key) {
    switch (key) {
        case kHkeyClassesRoot:
            return HKEY_CLASSES_ROOT;
        case kHkeyCurrentUser:
            return HKEY_CURRENT_USER;
        case kHkeyLocalMachine:
            return HKEY_LOCAL_MACHINE;
        case kHkeyUsers:
            return HKEY_USERS;
        case kHkeyCurrentConfig:
            return HKEY_CURRENT_CONFIG;
        default:
            return reinterpret_cast<HKEY>(key);
    }
}

const wchar_t* wide(const QString& text) {
    return reinterpret_cast<const wchar_t*>(text.utf16());
}

// The path as Windows takes it, after the same checks the hive makes.
RegStatus relativePath(const QString& path, QString* relative) {
    QStringList components;
    if (const RegStatus status = splitRegistryPath(path, &components)) {
        return status;
    }
    *relative = withoutLeadingBackslash(path);
    return kErrorSuccess;
}

RegStatus listNames(HKEY key, bool keys, QStringList* names) {
    // The longest key name is 255 characters, the longest value name 16383.
    std::vector<wchar_t> buffer(keys ? 256 : 16384);
    for (DWORD index = 0;; ++index) {
        DWORD length = DWORD(buffer.size());
        const LSTATUS status = keys ? RegEnumKeyExW(key, index, buffer.data(), &length, nullptr,
                                                    nullptr, nullptr, nullptr)
                                    : RegEnumValueW(key, index, buffer.data(), &length, nullptr,
                                                    nullptr, nullptr, nullptr);
        if (status == ERROR_NO_MORE_ITEMS) {
            break;
        }
        if (status != ERROR_SUCCESS) {
            return RegStatus(status);
        }
        names->append(QString::fromWCharArray(buffer.data(), int(length)));
    }
    std::stable_sort(names->begin(), names->end(), [](const QString& a, const QString& b) {
        return foldRegistryName(a) < foldRegistryName(b);
    });
    return kErrorSuccess;
}

}  // namespace

RegStatus Win32Registry::createKey(RegKey parent, const QString& subKey, RegAccess access,
                                   RegKey* result, bool* created) {
    if (!result) {
        return kErrorInvalidParameter;
    }
    *result = 0;
    QString relative;
    if (const RegStatus status = relativePath(subKey, &relative)) {
        return status;
    }
    HKEY opened = nullptr;
    DWORD disposition = 0;
    const LSTATUS status =
        RegCreateKeyExW(toHkey(parent), wide(relative), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        REGSAM(access), nullptr, &opened, &disposition);
    if (status != ERROR_SUCCESS) {
        return RegStatus(status);
    }
    *result = reinterpret_cast<RegKey>(opened);
    if (created) {
        *created = disposition == REG_CREATED_NEW_KEY;
    }
    return kErrorSuccess;
}

RegStatus Win32Registry::openKey(RegKey parent, const QString& subKey, std::uint32_t options,
                                 RegAccess access, RegKey* result) {
    if (!result) {
        return kErrorInvalidParameter;
    }
    *result = 0;
    QString relative;
    if (const RegStatus status = relativePath(subKey, &relative)) {
        return status;
    }
    HKEY opened = nullptr;
    const LSTATUS status =
        RegOpenKeyExW(toHkey(parent), wide(relative), DWORD(options), REGSAM(access), &opened);
    if (status != ERROR_SUCCESS) {
        return RegStatus(status);
    }
    *result = reinterpret_cast<RegKey>(opened);
    return kErrorSuccess;
}

RegStatus Win32Registry::setValue(RegKey key, const QString& name, const RegValue& value) {
    return RegStatus(RegSetValueExW(toHkey(key), wide(name), 0, DWORD(value.type),
                                    reinterpret_cast<const BYTE*>(value.data.constData()),
                                    DWORD(value.data.size())));
}

RegStatus Win32Registry::queryValue(RegKey key, const QString& name, RegValue* value) {
    DWORD type = 0;
    DWORD size = 0;
    LSTATUS status = RegQueryValueExW(toHkey(key), wide(name), nullptr, &type, nullptr, &size);
    if (status != ERROR_SUCCESS || !value) {
        return RegStatus(status);
    }
    // The value may grow between the two calls; ask again until it fits.
    QByteArray data;
    do {
        data.resize(qsizetype(size));
        status = RegQueryValueExW(toHkey(key), wide(name), nullptr, &type,
                                  reinterpret_cast<BYTE*>(data.data()), &size);
    } while (status == ERROR_MORE_DATA);
    if (status != ERROR_SUCCESS) {
        return RegStatus(status);
    }
    data.resize(qsizetype(size));
    value->type = RegType(type);
    value->data = data;
    return kErrorSuccess;
}

RegStatus Win32Registry::deleteValue(RegKey key, const QString& name) {
    return RegStatus(RegDeleteValueW(toHkey(key), wide(name)));
}

RegStatus Win32Registry::enumKey(RegKey key, std::uint32_t index, QString* name) {
    QStringList names;
    if (const RegStatus status = listNames(toHkey(key), true, &names)) {
        return status;
    }
    if (index >= std::uint32_t(names.size())) {
        return kErrorNoMoreItems;
    }
    if (name) {
        *name = names.at(qsizetype(index));
    }
    return kErrorSuccess;
}

RegStatus Win32Registry::enumValue(RegKey key, std::uint32_t index, QString* name,
                                   RegValue* value) {
    QStringList names;
    if (const RegStatus status = listNames(toHkey(key), false, &names)) {
        return status;
    }
    if (index >= std::uint32_t(names.size())) {
        return kErrorNoMoreItems;
    }
    const QString found = names.at(qsizetype(index));
    if (name) {
        *name = found;
    }
    return value ? queryValue(key, found, value) : kErrorSuccess;
}

RegStatus Win32Registry::deleteTree(RegKey key, const QString& subKey) {
    QString relative;
    if (const RegStatus status = relativePath(subKey, &relative)) {
        return status;
    }
    if (relative.isEmpty()) {
        if (isPredefined(key)) {
            return kErrorAccessDenied;
        }
        // The contents first, then the key the handle names.
        const LSTATUS status = RegDeleteTreeW(toHkey(key), nullptr);
        if (status != ERROR_SUCCESS) {
            return RegStatus(status);
        }
        return RegStatus(RegDeleteKeyW(toHkey(key), L""));
    }
    return RegStatus(RegDeleteTreeW(toHkey(key), wide(relative)));
}

RegStatus Win32Registry::closeKey(RegKey key) {
    return RegStatus(RegCloseKey(toHkey(key)));
}

QString Win32Registry::describeStatus(RegStatus status) const {
    const QString known = registryStatusText(status);
    if (known != QStringLiteral("Registry error %1.").arg(status)) {
        return known;
    }
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, DWORD(status), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    if (length == 0 || !text) {
        return known;
    }
    const QString message = QString::fromWCharArray(text, int(length)).trimmed();
    LocalFree(text);
    return message;
}

}  // namespace platform
