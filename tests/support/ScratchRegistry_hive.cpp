// SPDX-License-Identifier: MIT
#include "ScratchRegistry.h"
#include "TempHive.h"

namespace detail {

namespace {

class HiveScratch final : public ScratchBackend {
public:
    platform::Registry& registry() override { return hive_.registry(); }
    platform::RegStatus setDenied(platform::RegKey root, const QString& path,
                                  bool denied) override {
        return hive_.registry().setDenied(root, path, denied);
    }
    QString where() const override { return hive_.path(); }
    TempHive* tempHive() override { return &hive_; }

private:
    TempHive hive_;
};

}  // namespace

std::unique_ptr<ScratchBackend> makeScratchBackend() {
    return std::make_unique<HiveScratch>();
}

}  // namespace detail
