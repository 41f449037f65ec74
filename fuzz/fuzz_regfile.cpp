// SPDX-License-Identifier: MIT
// The registration-file reader on any bytes: it must never crash, and whatever it reads must
// come back unchanged through the writer that export uses and the reader again.
#include "RegFile.h"

#include <QBuffer>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace regtool;

namespace {

[[noreturn]] void mismatch(const char* what, const RegFileSection& section) {
    std::fprintf(stderr, "round trip changed %s of [%s]\n", what,
                 section.path.toUtf8().constData());
    std::abort();
}

// Reads the whole file as import does: once more as Latin-1 when the reader asks for it.
bool parseRegFile(const QByteArray& bytes, QList<RegFileSection>* sections, RegFileError* error) {
    for (const bool latin1 : {false, true}) {
        sections->clear();
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        RegFileReader reader(buffer, latin1);
        for (RegFileReader::Step step = reader.next();; step = reader.next()) {
            if (step == RegFileReader::Step::Section) {
                sections->append(reader.section());
            } else if (step == RegFileReader::Step::Value) {
                if (sections->isEmpty()) {
                    std::fprintf(stderr, "a value came before any section\n");
                    std::abort();
                }
                sections->last().values.append(reader.value());
            } else if (step == RegFileReader::Step::End) {
                return true;
            } else {
                *error = reader.error();
                if (!reader.wantsLatin1() || latin1) {
                    return false;
                }
                break;
            }
        }
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QList<RegFileSection> sections;
    RegFileError error;
    if (!parseRegFile(bytes, &sections, &error)) {
        if (error.message.isEmpty() || error.line < 0) {
            std::fprintf(stderr, "a refused file gave no reason\n");
            std::abort();
        }
        return 0;
    }
    // An export holds no deletions of single values: leave those out.
    for (RegFileSection& section : sections) {
        section.values.removeIf([](const RegFileValue& value) { return value.remove; });
    }
    QByteArray written;
    QString why;
    if (!formatRegFile(sections, &written, &why)) {
        if (why.isEmpty()) {
            std::fprintf(stderr, "a refused export gave no reason\n");
            std::abort();
        }
        return 0;
    }
    QList<RegFileSection> again;
    if (!parseRegFile(written, &again, &error)) {
        std::fprintf(stderr, "the reader refuses what the writer wrote, line %d: %s\n", error.line,
                     error.message.toUtf8().constData());
        std::abort();
    }
    if (again.size() != sections.size()) {
        std::fprintf(stderr, "round trip changed the number of sections\n");
        std::abort();
    }
    for (qsizetype i = 0; i < sections.size(); ++i) {
        const RegFileSection& before = sections.at(i);
        const RegFileSection& after = again.at(i);
        if (before.root != after.root || before.path != after.path ||
            before.remove != after.remove) {
            mismatch("the key", before);
        }
        if (before.values.size() != after.values.size()) {
            mismatch("the number of values", before);
        }
        for (qsizetype v = 0; v < before.values.size(); ++v) {
            const RegFileValue& a = before.values.at(v);
            const RegFileValue& b = after.values.at(v);
            // An empty REG_SZ is written "", as regedit writes it, and read with its terminator.
            const bool emptyString = a.value.type == platform::kRegSz && a.value.data.isEmpty() &&
                                     b.value.data == QByteArray(2, '\0');
            if (a.name != b.name || a.value.type != b.value.type ||
                (a.value.data != b.value.data && !emptyString)) {
                mismatch("a value", before);
            }
        }
    }
    return 0;
}
