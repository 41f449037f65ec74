// SPDX-License-Identifier: MIT
#include "Program.h"

#include "AppearanceSetup.h"
#include "MainWindow.h"
#include "MainWindowWarmUp.h"
#include "SplashWindow.h"
#include "StartupTrace.h"
#include "WindowPlacement.h"
#include "platform/registry/Registry.h"

namespace shell {

Program::Program(ShellServices& services) : services_(services) {}

Program::~Program() {
    delete splash_.data();
}

SplashWindow* Program::splashWindow() const {
    return splash_.data();
}

void Program::start() {
    splash_ = new SplashWindow(
        services_.messages, [this] { showMainWindow(); }, services_.endProgram);
    splash_->setIdleWork([this] { finishLoading(); });
    traceFirstShow(splash_, QStringLiteral("splash"));
    keepCentred(splash_, platform::WindowActions::None);
    splash_->show();
}

void Program::finishLoading() {
    if (loaded_) {
        return;
    }
    loaded_ = true;
    applyProgramIcon();
    warmUpForMainWindow();
    // The first Save then finds the hive open and checked, as later ones do.
    services_.registry.prepareForCalls();
}

void Program::showMainWindow() {
    // Done already while the splash was shown, unless it was never painted.
    finishLoading();
    if (!mainWindow_) {
        mainWindow_ = std::make_unique<MainWindow>(services_);
        traceFirstShow(mainWindow_.get(), QStringLiteral("main"));
    }
    keepCentred(mainWindow_.get(), platform::WindowActions::MinimizeAndClose);
    mainWindow_->show();
}

}  // namespace shell
