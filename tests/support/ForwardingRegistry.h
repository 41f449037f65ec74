// SPDX-License-Identifier: MIT
#pragma once

#include "platform/registry/Registry.h"

#include <functional>

// Forwards every call to a real registry; a test derives from it and overrides only the calls
// it watches or steps into.
class ForwardingRegistry : public platform::Registry {
public:
    explicit ForwardingRegistry(platform::Registry& real) : real_(real) {}

    platform::RegStatus createKey(platform::RegKey parent, const QString& subKey,
                                  platform::RegAccess access, platform::RegKey* result,
                                  bool* created) override {
        return real_.createKey(parent, subKey, access, result, created);
    }
    platform::RegStatus openKey(platform::RegKey parent, const QString& subKey,
                                std::uint32_t options, platform::RegAccess access,
                                platform::RegKey* result) override {
        return real_.openKey(parent, subKey, options, access, result);
    }
    platform::RegStatus setValue(platform::RegKey key, const QString& name,
                                 const platform::RegValue& value) override {
        return real_.setValue(key, name, value);
    }
    platform::RegStatus queryValue(platform::RegKey key, const QString& name,
                                   platform::RegValue* value) override {
        return real_.queryValue(key, name, value);
    }
    platform::RegStatus deleteValue(platform::RegKey key, const QString& name) override {
        return real_.deleteValue(key, name);
    }
    platform::RegStatus enumKey(platform::RegKey key, std::uint32_t index, QString* name) override {
        return real_.enumKey(key, index, name);
    }
    platform::RegStatus enumValue(platform::RegKey key, std::uint32_t index, QString* name,
                                  platform::RegValue* value) override {
        return real_.enumValue(key, index, name, value);
    }
    platform::RegStatus deleteTree(platform::RegKey key, const QString& subKey) override {
        return real_.deleteTree(key, subKey);
    }
    platform::RegStatus closeKey(platform::RegKey key) override { return real_.closeKey(key); }
    platform::RegStatus transact(const std::function<platform::RegStatus()>& body) override {
        return real_.transact(body);
    }
    void prepareForCalls() override { real_.prepareForCalls(); }
    QString describeStatus(platform::RegStatus status) const override {
        return real_.describeStatus(status);
    }

private:
    platform::Registry& real_;
};
