// SPDX-License-Identifier: MIT
#pragma once

// Shows the busy cursor over the whole program while it lives. A save or a reset waits, with
// the window unable to answer, while another program holds the registry; the cursor tells the
// user why before the wait starts. The window system receives the change at once, without
// letting other window events in.
namespace shell {

class BusyCursor {
public:
    BusyCursor();
    ~BusyCursor();
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

}  // namespace shell
