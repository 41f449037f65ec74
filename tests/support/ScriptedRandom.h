// SPDX-License-Identifier: MIT
#pragma once

#include "platform/RandomSource.h"

#include <QList>

// Draws the values a test chose, in turn, and counts the re-seeds; past the list it draws 0.
class ScriptedRandom final : public platform::RandomSource {
public:
    explicit ScriptedRandom(QList<float> draws = {}) : draws(std::move(draws)) {}

    void reseedFromClock() override { ++reseeds; }
    float next() override { return draws.isEmpty() ? 0.0f : draws.takeFirst(); }

    QList<float> draws;
    int reseeds = 0;
};
