// SPDX-License-Identifier: MIT
#pragma once

#include "ShellServices.h"

#include <QPointer>

#include <memory>

namespace shell {

class MainWindow;
class SplashWindow;

// The start-up: creates and shows the splash window, whose timer later hands over to the main
// window. Owns the main window from then until the program ends.
class Program {
public:
    explicit Program(ShellServices& services);
    ~Program();

    void start();

    SplashWindow* splashWindow() const;
    MainWindow* mainWindow() const { return mainWindow_.get(); }

private:
    // What the start-up leaves until the splash is on the screen: the program's icon, and what
    // the main window will need. Runs once.
    void finishLoading();
    void showMainWindow();

    ShellServices& services_;
    QPointer<SplashWindow> splash_;
    std::unique_ptr<MainWindow> mainWindow_;
    bool loaded_ = false;
};

}  // namespace shell
