// SPDX-License-Identifier: MIT
// import: applies a registration file, all of it or nothing.
#include "Commands.h"

#include "Context.h"
#include "InputFile.h"
#include "Options.h"
#include "RegFile.h"
#include "RegText.h"

#include <QFile>

using namespace platform;

namespace regtool {

namespace {

const char* const kUsage = "  pacetune-reg import FILE\n";

const char* const kHelp =
    "pacetune-reg import FILE [/reg:32 | /reg:64]\n"
    "\n"
    "Applies a registration file, REGEDIT4 or Windows Registry Editor Version 5.00\n"
    "(UTF-16 or UTF-8), with [-KEY] and \"name\"=- deleting. REGEDIT4 text that is not\n"
    "UTF-8 is read as Latin-1. Any other first line starting with REGEDIT is the\n"
    "Windows 3.1 form, as regedit reads it: its HKEY_CLASSES_ROOT\\KEY = TEXT lines\n"
    "set default values, and its other lines are passed over. Lines starting with ;\n"
    "or # are comments, as is what follows ; after the data. The whole file is\n"
    "checked first, and nothing changes unless all of it can be done.\n";

// A name as a message shows it: a very long one loses its middle.
QString shortened(const QString& name) {
    constexpr qsizetype kKept = 60;
    if (name.size() <= 2 * kKept + 40) {
        return name;
    }
    return name.left(kKept) + QStringLiteral("... (%1 characters) ...").arg(name.size()) +
           name.right(kKept);
}

int import(Context& context, const QStringList& arguments) {
    Arguments args;
    if (!parseArguments(context, QStringLiteral("import"), arguments,
                        {{"reg:32", false}, {"reg:64", false}}, {QStringLiteral("FILE")}, &args)) {
        return 1;
    }
    const QString fileName = args.positional.at(0);
    QFile file;
    QString why;
    if (!openInputFile(fileName, &file, &why)) {
        return context.fail(
            QStringLiteral("Cannot read %1: %2. Nothing was imported.").arg(fileName, why));
    }
    // No line may be longer than the largest value the hive takes needs.
    const qint64 largestValue = context.hive().maxValueSize();
    // The file is read twice, a line at a time: once to check all of it before the hive is
    // touched, once to carry it out, all in one transaction.
    const auto rewind = [&] {
        return file.seek(0)
                   ? true
                   : context.fail(
                         QStringLiteral("Cannot read %1: %2.").arg(fileName, file.errorString())) ==
                         0;
    };
    bool latin1 = false;
    for (bool checked = false; !checked;) {
        RegFileReader reader(file, latin1);
        reader.setLargestValue(largestValue);
        RegFileReader::Step step;
        while ((step = reader.next()) == RegFileReader::Step::Section ||
               step == RegFileReader::Step::Value) {
        }
        if (step == RegFileReader::Step::Error && reader.wantsLatin1() && !latin1) {
            latin1 = true;
            if (!rewind()) {
                return 1;
            }
            continue;
        }
        if (step == RegFileReader::Step::Error) {
            return context.fail(QStringLiteral("%1:%2: %3. Nothing was imported.")
                                    .arg(fileName)
                                    .arg(reader.error().line)
                                    .arg(reader.error().message));
        }
        checked = true;
    }
    if (!rewind() || !context.openHive()) {
        return 1;
    }

    HiveRegistry& hive = context.hive();
    // What the step that failed was doing; the message is made only when one fails.
    enum class Doing { Reading, Deleting, Creating, Writing, DeletingValue };
    int failedLine = 0;
    Doing doing = Doing::Reading;
    QString failedWhat;  // why the file could not be read again
    RegKey sectionRoot = 0;
    QString sectionPath;
    QString valueName;
    const RegStatus status = hive.transact([&] {
        RegFileReader reader(file, latin1);
        reader.setLargestValue(largestValue);
        RegKey handle = 0;
        RegStatus result = kErrorSuccess;
        for (RegFileReader::Step step = reader.next();
             result == kErrorSuccess && step != RegFileReader::Step::End; step = reader.next()) {
            if (step == RegFileReader::Step::Error) {
                // The file changed since it was checked.
                failedLine = reader.error().line;
                doing = Doing::Reading;
                failedWhat = reader.error().message;
                result = kErrorInvalidParameter;
                break;
            }
            if (step == RegFileReader::Step::Section) {
                const RegFileSection& section = reader.section();
                if (handle) {
                    hive.closeKey(handle);
                    handle = 0;
                }
                // The names are copied only for a message: the reader uses its buffers again.
                if (section.remove) {
                    result = hive.deleteTree(section.root, section.path);
                    if (result == kErrorFileNotFound) {
                        result = kErrorSuccess;
                    }
                } else {
                    result =
                        hive.createKey(section.root, section.path, kKeyRead | kKeyWrite, &handle);
                }
                if (result != kErrorSuccess) {
                    failedLine = section.line;
                    doing = section.remove ? Doing::Deleting : Doing::Creating;
                    sectionRoot = section.root;
                    sectionPath = section.path;
                }
                continue;
            }
            const RegFileValue& value = reader.value();
            result = value.remove ? hive.deleteValue(handle, value.name)
                                  : hive.setValue(handle, value.name, value.value);
            if (value.remove && result == kErrorFileNotFound) {
                result = kErrorSuccess;
            }
            if (result != kErrorSuccess) {
                failedLine = value.line;
                doing = value.remove ? Doing::DeletingValue : Doing::Writing;
                sectionRoot = reader.section().root;
                sectionPath = reader.section().path;
                valueName = value.name;
            }
        }
        if (handle) {
            hive.closeKey(handle);
        }
        if (result == kErrorSuccess) {
            failedLine = 0;
        }
        return result;
    });
    if (failedLine) {
        const QString display = shortened(displayKeyName(sectionRoot, sectionPath));
        switch (doing) {
            case Doing::Reading:
                break;
            case Doing::Deleting:
                failedWhat = QStringLiteral("cannot delete %1").arg(display);
                break;
            case Doing::Creating:
                failedWhat = QStringLiteral("cannot create %1").arg(display);
                break;
            case Doing::Writing:
            case Doing::DeletingValue:
                failedWhat = QStringLiteral("cannot %1 the value %2 in %3")
                                 .arg(doing == Doing::Writing ? QStringLiteral("write")
                                                              : QStringLiteral("delete"),
                                      shortened(shownName(valueName)), display);
                break;
        }
    }
    if (status != kErrorSuccess) {
        const QString why = hive.describeStatus(status);
        return context.fail(failedLine ? QStringLiteral("%1:%2: %3: %4 Nothing was imported.")
                                             .arg(fileName)
                                             .arg(failedLine)
                                             .arg(failedWhat, why)
                                       : why + QStringLiteral(" Nothing was imported."));
    }
    return context.succeed();
}

}  // namespace

const Command commands::kImport{"import", import, kUsage, kHelp};

}  // namespace regtool
