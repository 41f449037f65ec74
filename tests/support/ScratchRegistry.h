// SPDX-License-Identifier: MIT
#pragma once

#include "RegistryProbe.h"

#include <memory>

// A registry of its own for one test, on the backend the program uses on this system: a fresh
// temporary hive where the hive stands in for the Windows registry, and on Windows a fresh key
// below HKEY_CURRENT_USER\Software that stands in for every root key (see RerootedRegistry),
// deleted again at the end, so that no setting of the machine is touched.
class TempHive;

namespace detail {

class ScratchBackend {
public:
    virtual ~ScratchBackend() = default;
    virtual platform::Registry& registry() = 0;
    // Makes the key refuse writing, or allows it again; creates it when missing.
    virtual platform::RegStatus setDenied(platform::RegKey root, const QString& path,
                                          bool denied) = 0;
    // Where the scratch registry lives, for messages.
    virtual QString where() const = 0;
    // The hive behind it, where the hive is the backend; else nullptr.
    virtual TempHive* tempHive() { return nullptr; }
};

std::unique_ptr<ScratchBackend> makeScratchBackend();

class ScratchBackendHolder {
protected:
    ScratchBackendHolder() : backend_(makeScratchBackend()) {}
    std::unique_ptr<ScratchBackend> backend_;
};

}  // namespace detail

class ScratchRegistry : private detail::ScratchBackendHolder, public RegistryProbe {
public:
    ScratchRegistry() : RegistryProbe(backend_->registry()) {}
    ScratchRegistry(const ScratchRegistry&) = delete;
    ScratchRegistry& operator=(const ScratchRegistry&) = delete;

    platform::Registry& registry() { return backend_->registry(); }
    QString where() const { return backend_->where(); }
    // The hive file, for the tests of what only the hive backend does (they are built only
    // where it is the backend); a hard stop anywhere else.
    TempHive& hive() {
        TempHive* hive = backend_->tempHive();
        if (!hive) {
            qFatal("ScratchRegistry: this test needs the hive backend");
        }
        return *hive;
    }

    // Refuses writing to the key from now on, as an access list does; creates it when missing.
    void deny(const QString& path, platform::RegKey root = platform::kHkeyLocalMachine) {
        check(backend_->setDenied(root, path, true), QStringLiteral("denying %1").arg(path));
    }
    void allow(const QString& path, platform::RegKey root = platform::kHkeyLocalMachine) {
        check(backend_->setDenied(root, path, false), QStringLiteral("allowing %1").arg(path));
    }
};
