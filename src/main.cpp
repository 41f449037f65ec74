// SPDX-License-Identifier: MIT
// pacetune: shows the splash window, then the main window, and runs until Quit.
#include "platform/MessageBoxService.h"
#include "platform/ProgramLauncher.h"
#include "platform/RandomSource.h"
#include "platform/registry/SystemRegistry.h"
#include "shell/AppearanceSetup.h"
#include "shell/ApplicationIdentity.h"
#include "shell/GuardedApplication.h"
#include "shell/Program.h"
#include "shell/ShellServices.h"

int main(int argc, char** argv) {
    shell::GuardedApplication app(argc, argv);
    shell::setApplicationIdentity(app);
    shell::applyApplicationLook(app);

    platform::QtMessageBoxService messages;
    app.setMessageBoxService(&messages);
    const auto registry = platform::createSystemRegistry();

    platform::DesktopLauncher launcher;
    platform::ClockSeededRandom random;

    shell::ShellServices services{*registry, messages, launcher, random,
                                  [] { QCoreApplication::exit(0); }};
    shell::Program program(services);
    program.start();
    return app.exec();
}
