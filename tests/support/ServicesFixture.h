// SPDX-License-Identifier: MIT
#pragma once

#include "RecordingLauncher.h"
#include "RecordingMessageBoxes.h"
#include "ScratchRegistry.h"
#include "ScriptedRandom.h"
#include "shell/ShellServices.h"

// The services a window needs, on a scratch registry of its own: message boxes and launched
// programs recorded, chosen random draws, and the program's end counted instead of carried out. A
// test that wants the real box or launcher hands it in.
class ServicesFixture {
public:
    explicit ServicesFixture(platform::MessageBoxService* realMessages = nullptr,
                             platform::ProgramLauncher* realLauncher = nullptr)
        : services{machine.registry(),
                   realMessages ? *realMessages : messages,
                   realLauncher ? *realLauncher : launcher,
                   random,
                   [this] { ++endProgramCalls; },
                   QLocale(QLocale::English, QLocale::UnitedStates)} {}

    ScratchRegistry machine;
    RecordingMessageBoxes messages;
    RecordingLauncher launcher;
    ScriptedRandom random;
    int endProgramCalls = 0;
    shell::ShellServices services;
};
