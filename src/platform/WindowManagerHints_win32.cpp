// SPDX-License-Identifier: MIT
#include "WindowManagerHints.h"

#include "MotifWmHints.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

namespace platform {

namespace {

// The Unix program that keeps the window manager's hints of a window under Wine
// (src/platform/wine-hints), in the folder "wine" beside pacetune.exe, named for what it is for.
constexpr char kWineHintsProgram[] = "wine/pacetune-wine-hints";

// A start of it that has not returned by then is reported: the window goes on without it.
constexpr int kKeeperStartReportMilliseconds = 10000;

// The Unix program is run by the dynamic loader of x86-64 Linux, whose path is the same on
// every such system (and a 64-bit x86 Windows program runs under Wine on no other), so that it
// needs no Unix execute permission: Wine gives that only to the files it names .exe or .com, and
// a copy installed by Wine's msiexec has none. Wine takes an ELF file that names no loader, as
// the loader itself, for one of its own libraries and will not start it, so env starts it.
constexpr char kUnixStarter[] = "/usr/bin/env";
constexpr char kUnixLoader[] = "/lib64/ld-linux-x86-64.so.2";

// Wine's ntdll names Wine's version; that of Windows has no such function.
bool runsUnderWine() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

// The X11 window that Wine's X11 driver made for a top-level window, which it keeps as a window
// property; 0 under another of Wine's drivers.
quintptr wineX11Window(HWND window) {
    return reinterpret_cast<quintptr>(GetPropW(window, L"__wine_x11_whole_window"));
}

// Wine's own conversions between its file names and the Unix ones, whose results the caller
// frees from the process heap.
using UnixFileName = char*(CDECL*)(LPCWSTR);
using DosFileName = WCHAR*(CDECL*)(LPCSTR);

std::optional<QString> unixFileName(const QString& path) {
    const auto convert = reinterpret_cast<UnixFileName>(reinterpret_cast<void (*)()>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    const std::wstring native = QDir::toNativeSeparators(path).toStdWString();
    char* name = convert ? convert(native.c_str()) : nullptr;
    if (!name) {
        return std::nullopt;
    }
    const QString result = QString::fromUtf8(name);
    HeapFree(GetProcessHeap(), 0, name);
    return result;
}

std::optional<QString> dosFileName(const char* unixPath) {
    const auto convert = reinterpret_cast<DosFileName>(reinterpret_cast<void (*)()>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_dos_file_name")));
    WCHAR* name = convert ? convert(unixPath) : nullptr;
    if (!name) {
        return std::nullopt;
    }
    const QString result = QString::fromWCharArray(name);
    HeapFree(GetProcessHeap(), 0, name);
    return result;
}

// Starts the keeper for X11 window x11Window; runs on a thread of its own. Wine starts a Unix
// program by forking the whole Windows process and waiting until the child has run exec: no
// window waits for that.
void startKeeper(const QString& keeper, quintptr x11Window, std::uint32_t functions,
                 const QString& windowTitle) {
    const std::optional<QString> starter = dosFileName(kUnixStarter);
    const std::optional<QString> unixKeeper = unixFileName(keeper);
    if (!starter || !unixKeeper ||
        !QProcess::startDetached(
            *starter, {QLatin1String(kUnixLoader), *unixKeeper, QString::number(x11Window),
                       QString::number(functions)})) {
        qWarning() << "cannot start" << keeper << "under Wine: the window manager may move"
                   << windowTitle;
    }
}

// Once its window is on the screen, hands the start of its keeper to a thread of its own and
// goes. Should the start not return in time, it says so; the window goes on either way.
class KeeperStart final : public QObject {
public:
    KeeperStart(QWidget& window, QString keeper, std::uint32_t functions)
        : QObject(&window), window_(window), keeper_(std::move(keeper)), functions_(functions) {
        window.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &window_ && event->type() == QEvent::Show) {
            window_.removeEventFilter(this);
            // The Show event comes before the window is mapped; the start waits until the
            // program is back in its event loop, the window mapped and the hand-over done.
            QTimer::singleShot(0, this, [this] { start(); });
        }
        return false;
    }

private:
    void start() {
        const quintptr x11Window = wineX11Window(reinterpret_cast<HWND>(window_.winId()));
        if (x11Window) {
            auto returned = std::make_shared<std::atomic_bool>(false);
            // Neither this timer's handler nor the thread may let an exception out: the window
            // goes on without its keeper.
            try {
                std::thread([returned, keeper = keeper_, x11Window, functions = functions_,
                             title = window_.windowTitle()] {
                    try {
                        startKeeper(keeper, x11Window, functions, title);
                    } catch (const std::exception& error) {
                        qWarning() << "cannot start" << keeper << "under Wine:" << error.what();
                    }
                    *returned = true;
                }).detach();
            } catch (const std::system_error& error) {
                qWarning() << "cannot start" << keeper_ << "under Wine:" << error.what();
                *returned = true;
            }
            QTimer::singleShot(
                kKeeperStartReportMilliseconds, &window_, [returned, keeper = keeper_] {
                    if (!*returned) {
                        qWarning()
                            << "the start of" << keeper << "under Wine has not returned after"
                            << kKeeperStartReportMilliseconds << "ms";
                    }
                });
        }
        deleteLater();
    }

    QWidget& window_;
    const QString keeper_;
    const std::uint32_t functions_;
};

}  // namespace

void forbidMoveAndResize(QWidget& window, WindowActions allowed) {
    // On Windows, a window without a frame is a pop-up window: it has no caption to drag, no
    // sizing border and no system menu, so the user can neither move nor resize it.
    if (!runsUnderWine()) {
        return;
    }
    // Under Wine it is an X11 window too, which Wine lets the window manager move; a Unix
    // program of ours, which Wine starts like any other, corrects Wine's hints each time they
    // are written. Without it (a folder copied without it, Wine elsewhere than on x86-64 Linux)
    // the window manager may move the window while the user drags it, and it goes back when the
    // drag ends (see shell::keepCentred).
    const QString keeper = QCoreApplication::applicationDirPath() + QLatin1Char('/') +
                           QLatin1String(kWineHintsProgram);
    if (QFileInfo::exists(keeper)) {
        new KeeperStart(window, keeper, motifFunctions(allowed));
    }
}

}  // namespace platform
