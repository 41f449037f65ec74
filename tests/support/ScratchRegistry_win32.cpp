// SPDX-License-Identifier: MIT
#include "ScratchRegistry.h"

#include "platform/registry/RerootedRegistry.h"
#include "platform/registry/Win32Registry.h"

#include <QUuid>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <aclapi.h>

#include <utility>
#include <vector>

namespace detail {

namespace {

const QString kScratchParent = QStringLiteral("Software\\pacetune-tests");

// The access list a test key gets: everyone may do everything, and when denied everyone is
// refused the rights that change the key, its values or its place in the tree.
DWORD applyAccessList(HKEY key, bool denied) {
    SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
    PSID everyone = nullptr;
    if (!AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &everyone)) {
        return GetLastError();
    }
    EXPLICIT_ACCESSW entries[2] = {};
    for (EXPLICIT_ACCESSW& entry : entries) {
        entry.grfInheritance = NO_INHERITANCE;
        entry.Trustee.TrusteeForm = TRUSTEE_IS_SID;
        entry.Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
        entry.Trustee.ptstrName = static_cast<LPWSTR>(everyone);
    }
    entries[0].grfAccessMode = DENY_ACCESS;
    entries[0].grfAccessPermissions = KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_CREATE_LINK | DELETE;
    entries[1].grfAccessMode = GRANT_ACCESS;
    entries[1].grfAccessPermissions = KEY_ALL_ACCESS;
    PACL acl = nullptr;
    DWORD status = denied ? SetEntriesInAclW(2, entries, nullptr, &acl)
                          : SetEntriesInAclW(1, &entries[1], nullptr, &acl);
    if (status == ERROR_SUCCESS) {
        status = SetSecurityInfo(key, SE_REGISTRY_KEY,
                                 DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                 nullptr, nullptr, acl, nullptr);
        LocalFree(acl);
    }
    FreeSid(everyone);
    return status;
}

class Win32Scratch final : public ScratchBackend {
public:
    Win32Scratch()
        : path_(kScratchParent + QLatin1Char('\\') +
                QUuid::createUuid().toString(QUuid::WithoutBraces)) {
        const platform::RegStatus status =
            real_.createKey(platform::kHkeyCurrentUser, path_, platform::kKeyAllAccess, &base_);
        if (status != platform::kErrorSuccess) {
            QTest::qFail(qPrintable(QStringLiteral("ScratchRegistry: cannot create %1: %2")
                                        .arg(where(), real_.describeStatus(status))),
                         __FILE__, __LINE__);
        }
        rerooted_ = std::make_unique<platform::RerootedRegistry>(real_, base_);
    }
    ~Win32Scratch() override {
        // A denied key could not be deleted on Windows: allow it first.
        for (const auto& [root, path] : denied_) {
            setDenied(root, path, false);
        }
        rerooted_.reset();
        real_.closeKey(base_);
        real_.deleteTree(platform::kHkeyCurrentUser, path_);
        // Only succeeds once the last scratch tree is gone.
        RegDeleteKeyW(HKEY_CURRENT_USER, reinterpret_cast<const wchar_t*>(kScratchParent.utf16()));
    }

    platform::Registry& registry() override { return *rerooted_; }

    platform::RegStatus setDenied(platform::RegKey root, const QString& path,
                                  bool denied) override {
        platform::RegKey key = 0;
        const platform::RegStatus status =
            rerooted_->createKey(root, path, READ_CONTROL | WRITE_DAC, &key);
        if (status != platform::kErrorSuccess) {
            return status;
        }
        platform::RegKeyCloser closer(*rerooted_, key);
        if (denied) {
            denied_.emplace_back(root, path);
        }
        return platform::RegStatus(applyAccessList(reinterpret_cast<HKEY>(key), denied));
    }

    QString where() const override { return QStringLiteral("HKEY_CURRENT_USER\\") + path_; }

private:
    platform::Win32Registry real_;
    QString path_;
    platform::RegKey base_ = 0;
    std::unique_ptr<platform::RerootedRegistry> rerooted_;
    std::vector<std::pair<platform::RegKey, QString>> denied_;
};

}  // namespace

std::unique_ptr<ScratchBackend> makeScratchBackend() {
    return std::make_unique<Win32Scratch>();
}

}  // namespace detail
