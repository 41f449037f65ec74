// SPDX-License-Identifier: MIT
#include "PowerCut.h"

#include <QFileInfo>

#include <algorithm>
#include <random>

namespace powercut {

namespace {

struct Pending {
    int file;
    const disk::Operation* write;
};

void put(QByteArray* content, const disk::Operation& write) {
    const qsizetype end = qsizetype(write.offset) + qsizetype(write.bytes.size());
    if (content->size() < end) {
        content->append(QByteArray(end - content->size(), '\0'));  // a hole reads as zeros
    }
    std::copy(write.bytes.begin(), write.bytes.end(), content->begin() + write.offset);
}

// One file after the cut: its durable bytes, what its blocks held before up to where its
// writes reached, and the chosen pending writes over both.
QByteArray contentAfterCut(const QByteArray& durable, const QByteArray& earlier, qsizetype reach,
                           const std::vector<const disk::Operation*>& applied) {
    QByteArray content = durable;
    while (content.size() < reach) {
        content.append(content.size() < earlier.size() ? earlier.at(content.size()) : '\0');
    }
    for (const disk::Operation* write : applied) {
        put(&content, *write);
    }
    return content;
}

std::vector<std::vector<bool>> choicesOf(size_t pending, int samples) {
    std::vector<std::vector<bool>> choices;
    if (pending <= 10) {
        for (unsigned mask = 0; mask < (1u << pending); ++mask) {
            std::vector<bool> choice(pending);
            for (size_t i = 0; i < pending; ++i) {
                choice[i] = (mask >> i) & 1u;
            }
            choices.push_back(choice);
        }
        return choices;
    }
    for (size_t n = 0; n <= pending; ++n) {
        std::vector<bool> prefix(pending, false);
        std::fill(prefix.begin(), prefix.begin() + qsizetype(n), true);
        choices.push_back(prefix);
        std::vector<bool> allButOne(pending, true);
        if (n < pending) {
            allButOne[n] = false;
            choices.push_back(allButOne);
        }
    }
    std::mt19937 random(20261220);
    for (int s = 0; s < samples; ++s) {
        std::vector<bool> choice(pending);
        for (size_t i = 0; i < pending; ++i) {
            choice[i] = random() & 1u;
        }
        choices.push_back(choice);
    }
    return choices;
}

}  // namespace

QList<State> statesOf(const std::vector<disk::Operation>& operations,
                      const QList<FileAtStart>& files, int samples) {
    QList<std::string> paths;
    QList<QByteArray> durable;
    QList<qsizetype> reach;
    for (const FileAtStart& file : files) {
        const QFileInfo info(file.path);
        paths << QFileInfo(info.absolutePath()).canonicalFilePath().toStdString() + "/" +
                     info.fileName().toStdString();
        durable << file.content;
        reach << file.content.size();
    }
    // Whether each file is in its folder for good: a file made or removed since the folder was
    // last synced may be there after a cut or not.
    QList<std::string> folders;
    QList<bool> exists;
    QList<bool> uncertain;
    QList<bool> removing;
    for (int f = 0; f < files.size(); ++f) {
        folders << paths[f].substr(0, paths[f].rfind('/'));
        exists << !files[f].content.isEmpty();
        uncertain << false;
        removing << false;
    }
    std::vector<Pending> pending;
    QList<State> states;
    const auto cut = [&](const QString& moment) {
        const std::vector<std::vector<bool>> choices = choicesOf(pending.size(), samples);
        for (const std::vector<bool>& choice : choices) {
            State state;
            QString applied;
            for (int f = 0; f < files.size(); ++f) {
                std::vector<const disk::Operation*> writes;
                for (size_t i = 0; i < pending.size(); ++i) {
                    if (choice[i] && pending[i].file == f) {
                        writes.push_back(pending[i].write);
                    }
                }
                state.contents << contentAfterCut(durable[f], files[f].earlier, reach[f], writes);
            }
            for (size_t i = 0; i < pending.size(); ++i) {
                applied += choice[i] ? QStringLiteral("%1 ").arg(i) : QString();
            }
            state.where = QStringLiteral("%1, with %2 of the %3 writes pending since: %4")
                              .arg(moment)
                              .arg(std::count(choice.begin(), choice.end(), true))
                              .arg(pending.size())
                              .arg(applied.isEmpty() ? QStringLiteral("none") : applied.trimmed());
            states << state;
            if (uncertain.contains(true)) {
                // And the same with every file whose place in the folder is not yet durable
                // missing (read as empty).
                for (int f = 0; f < files.size(); ++f) {
                    if (uncertain[f]) {
                        state.contents[f].clear();
                    }
                }
                state.where += QStringLiteral(", without the files not yet in the folder for good");
                states << state;
            }
        }
    };
    for (size_t n = 0; n < operations.size(); ++n) {
        const disk::Operation& operation = operations[n];
        if (operation.kind == disk::Operation::Kind::Sync &&
            std::find(folders.begin(), folders.end(), operation.path) != folders.end()) {
            cut(QStringLiteral("cut before operation %1 (a sync of the folder)").arg(n));
            for (int f = 0; f < files.size(); ++f) {
                if (folders[f] != operation.path || !uncertain[f]) {
                    continue;
                }
                uncertain[f] = false;
                if (removing[f]) {
                    removing[f] = false;
                    exists[f] = false;
                    durable[f].clear();
                    reach[f] = 0;
                    std::vector<Pending> left;
                    for (const Pending& write : pending) {
                        if (write.file != f) {
                            left.push_back(write);
                        }
                    }
                    pending = left;
                } else {
                    exists[f] = true;
                }
            }
            continue;
        }
        const auto file = std::find(paths.begin(), paths.end(), operation.path) - paths.begin();
        if (file == paths.size()) {
            continue;
        }
        if (operation.kind == disk::Operation::Kind::Remove) {
            removing[file] = true;
            uncertain[file] = true;
            continue;
        }
        if (operation.kind == disk::Operation::Kind::Write) {
            if (!exists[file] && !removing[file]) {
                uncertain[file] = true;
            }
            pending.push_back(Pending{int(file), &operation});
            reach[file] = std::max(reach[file],
                                   qsizetype(operation.offset) + qsizetype(operation.bytes.size()));
            continue;
        }
        cut(QStringLiteral("cut before operation %1 (a sync of %2)").arg(n).arg(files[file].path));
        std::vector<Pending> left;
        for (const Pending& write : pending) {
            if (write.file == file) {
                put(&durable[file], *write.write);
            } else {
                left.push_back(write);
            }
        }
        pending = left;
    }
    cut(QStringLiteral("cut after the last of %1 operations").arg(operations.size()));
    return states;
}

}  // namespace powercut
