// SPDX-License-Identifier: MIT
// Prints what a Windows dialog shows, for the end-to-end runs under Wine, where X knows nothing
// of a dialog's controls: for every visible top-level window whose title begins with the given
// one (NSIS appends a page's own caption, often blank), one line
// "window <class>", then one line per visible control, "<class>|<check>|<text>", where check is
// "[x]" or "[ ]" for check boxes and empty otherwise, and the text's line breaks are spaces.
// Usage: window-texts.exe TITLE (built with MinGW by the script that uses it).
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

std::string utf8(const std::wstring& text) {
    if (text.empty()) {
        return {};
    }
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), size,
                        nullptr, nullptr);
    return result;
}

std::wstring textOf(HWND window) {
    const auto length = SendMessageW(window, WM_GETTEXTLENGTH, 0, 0);
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    SendMessageW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
    text.resize(wcsnlen(text.c_str(), text.size()));
    for (wchar_t& c : text) {
        if (c == L'\r' || c == L'\n' || c == L'\t') {
            c = L' ';
        }
    }
    return text;
}

std::wstring classOf(HWND window) {
    wchar_t name[256] = {};
    GetClassNameW(window, name, 256);
    return name;
}

BOOL CALLBACK printControl(HWND control, LPARAM) {
    if (!IsWindowVisible(control)) {
        return TRUE;
    }
    const std::wstring kind = classOf(control);
    std::string check;
    if (_wcsicmp(kind.c_str(), L"Button") == 0) {
        const auto style = GetWindowLongW(control, GWL_STYLE) & BS_TYPEMASK;
        if (style == BS_CHECKBOX || style == BS_AUTOCHECKBOX) {
            check = SendMessageW(control, BM_GETCHECK, 0, 0) == BST_CHECKED ? "[x]" : "[ ]";
        }
    }
    std::printf("%s|%s|%s\n", utf8(kind).c_str(), check.c_str(), utf8(textOf(control)).c_str());
    return TRUE;
}

struct Search {
    std::wstring title;
    int found = 0;
};

BOOL CALLBACK printWindow(HWND window, LPARAM data) {
    auto* search = reinterpret_cast<Search*>(data);
    if (IsWindowVisible(window) && textOf(window).starts_with(search->title)) {
        ++search->found;
        std::printf("window %s\n", utf8(classOf(window)).c_str());
        EnumChildWindows(window, printControl, 0);
    }
    return TRUE;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: window-texts.exe TITLE\n");
        return 2;
    }
    Search search{argv[1]};
    EnumWindows(printWindow, reinterpret_cast<LPARAM>(&search));
    std::fflush(stdout);
    return search.found > 0 ? 0 : 1;
}
