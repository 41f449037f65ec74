// SPDX-License-Identifier: MIT
#pragma once

#include "DiskActivity.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <vector>

// The states a power cut may leave files in, worked out from what a program wrote and synced
// (a disk::Recording). At any moment of the recording, each file holds the bytes its last sync
// made durable, and any of the writes made since, in their order. Up to where its writes
// reached, the file's blocks may also show what they held before it had them, as on a file
// system that does not zero the blocks it hands out. A file made or removed is there for good
// only once its folder is synced; until then a cut may find it missing (its content empty). It
// does not say whether files are right:
// the test opens each state and looks.
namespace powercut {

struct FileAtStart {
    QString path;        // as the program names it
    QByteArray content;  // on the disk, synced, when the recording began (empty: no file)
    QByteArray earlier;  // what the blocks beyond content held before
};

struct State {
    QString where;               // which moment and which writes, to name a state that is wrong
    QList<QByteArray> contents;  // one for each file, in the order given
};

// The states at a cut just before each sync of one of the files, and after the last operation:
// every choice of the writes pending at that cut when there are at most 10, else each prefix,
// each with one write left out, and `samples` chosen at random (fixed seed).
QList<State> statesOf(const std::vector<disk::Operation>& operations,
                      const QList<FileAtStart>& files, int samples = 512);

}  // namespace powercut
