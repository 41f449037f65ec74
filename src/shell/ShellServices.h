// SPDX-License-Identifier: MIT
#pragma once

#include <QLocale>

#include <functional>

namespace platform {
class MessageBoxService;
class ProgramLauncher;
class RandomSource;
class Registry;
}  // namespace platform

// What the windows need from outside, handed in so that tests can give stand-ins.
namespace shell {

struct ShellServices {
    platform::Registry& registry;
    platform::MessageBoxService& messages;
    platform::ProgramLauncher& launcher;
    platform::RandomSource& random;
    // Ends the program at once; the windows call it from Quit and when the main window closes.
    std::function<void()> endProgram;
    // The locale numbers are typed and shown in.
    QLocale locale = QLocale::system();
};

}  // namespace shell
