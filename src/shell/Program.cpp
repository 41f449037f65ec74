// SPDX-License-Identifier: MIT
#include "Program.h"

#include "MainWindow.h"
#include "SplashWindow.h"
#include "WindowPlacement.h"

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
    keepCentred(splash_, platform::WindowActions::None);
    splash_->show();
}

void Program::showMainWindow() {
    if (!mainWindow_) {
        mainWindow_ = std::make_unique<MainWindow>(services_);
    }
    keepCentred(mainWindow_.get(), platform::WindowActions::MinimizeAndClose);
    mainWindow_->show();
}

}  // namespace shell
