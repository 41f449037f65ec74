// SPDX-License-Identifier: MIT
// compare: the values of two keys, and with /s every key below them, side by side, in one
// state of the hive; exits 0 when they are identical and 2 when they differ.
#include "Commands.h"

#include "Context.h"
#include "KeyTree.h"
#include "Options.h"
#include "RegText.h"
#include "TreeCursor.h"

#include "platform/registry/RegistryPath.h"
#include "platform/registry/hive/HiveNames.h"

#include <algorithm>
#include <map>
#include <optional>

using namespace platform;

namespace regtool {

namespace {

const char* const kUsage =
    "  pacetune-reg compare KEY1 KEY2 [/v NAME | /ve] [/s] [/oa | /od | /os | /on]\n";

const char* const kHelp =
    "pacetune-reg compare KEY1 KEY2 [/v NAME | /ve] [/s] [/oa | /od | /os | /on]\n"
    "                     [/reg:32 | /reg:64]\n"
    "\n"
    "Compares the values of KEY1 and KEY2: same name, type and data.\n"
    "\n"
    "  /v NAME  only the value NAME; /ve only the default (unnamed) value.\n"
    "  /s       the keys below them too, all the way down (not with /v or /ve).\n"
    "  /oa      shows all differences and matches.\n"
    "  /od      shows only the differences (when none of these is given).\n"
    "  /os      shows only the matches.\n"
    "  /on      shows nothing but the result.\n"
    "\n"
    "Each line starts with = (alike in both), < (of KEY1, and differs) or > (of\n"
    "KEY2, and differs): \"< Value: KEY  NAME  TYPE  DATA\", and with /s \"< Key: KEY\"\n"
    "for a key below only one of them. Then \"Result Compared: Identical\" or\n"
    "\"Result Compared: Different\". The exit status is 0 when identical, 2 when\n"
    "different and 1 on an error.\n";

// The entries of both keys under their folded names, in the order the hive lists them (it
// orders by the folded name's UTF-8 bytes), each with what the first and the second key have.
template <typename Entry>
using Merged = std::map<QByteArray, std::pair<std::optional<Entry>, std::optional<Entry>>>;

struct NamedValue {
    QString name;
    RegValue value;
};

RegStatus listValues(HiveRegistry& hive, RegKey key, bool second, Merged<NamedValue>* merged) {
    for (std::uint32_t index = 0;; ++index) {
        NamedValue entry;
        const RegStatus status = hive.enumValue(key, index, &entry.name, &entry.value);
        if (status != kErrorSuccess) {
            return status == kErrorNoMoreItems ? kErrorSuccess : status;
        }
        auto& slot = (*merged)[foldRegistryName(entry.name).toUtf8()];
        (second ? slot.second : slot.first) = std::move(entry);
    }
}

bool sameValue(const RegValue& a, const RegValue& b) {
    return a.type == b.type && a.data == b.data;
}

// The value name, as key spells it, and the value; kErrorFileNotFound when key has none.
RegStatus findValue(HiveRegistry& hive, RegKey key, const QString& name, NamedValue* found) {
    RegStatus status = hive.queryValue(key, name, &found->value);
    if (status != kErrorSuccess) {
        return status;
    }
    found->name = name;
    const QString folded = foldRegistryName(name);
    for (std::uint32_t index = 0; !name.isEmpty(); ++index) {
        QString stored;
        if ((status = hive.enumValue(key, index, &stored, nullptr)) != kErrorSuccess) {
            return status == kErrorNoMoreItems ? kErrorSuccess : status;
        }
        if (foldRegistryName(stored) == folded) {
            found->name = stored;
            break;
        }
    }
    return kErrorSuccess;
}

class Comparison {
public:
    Comparison(Context& context, bool differences, bool matches)
        : context_(context), differences_(differences), matches_(matches) {}

    bool different() const { return different_; }
    bool tooDeep() const { return tooDeep_; }

    // One value, or its absence, on each side.
    void compareValue(const std::optional<NamedValue>& first, const QString& shownFirst,
                      const std::optional<NamedValue>& second, const QString& shownSecond) {
        if (first && second && sameValue(first->value, second->value)) {
            if (matches_) {
                context_.out() << valueLine('=', shownFirst, *first);
            }
            return;
        }
        different_ = true;
        if (differences_ && first) {
            context_.out() << valueLine('<', shownFirst, *first);
        }
        if (differences_ && second) {
            context_.out() << valueLine('>', shownSecond, *second);
        }
    }

    // The values of a and b.
    RegStatus compareValues(RegKey a, const QString& shownA, RegKey b, const QString& shownB) {
        HiveRegistry& hive = context_.hive();
        Merged<NamedValue> values;
        RegStatus status = listValues(hive, a, false, &values);
        if (status == kErrorSuccess) {
            status = listValues(hive, b, true, &values);
        }
        if (status != kErrorSuccess) {
            return status;
        }
        for (const auto& [folded, pair] : values) {
            compareValue(pair.first, shownA, pair.second, shownB);
        }
        return kErrorSuccess;
    }

    // The two trees side by side, as their passes give them, each key before the keys below it
    // and the keys below one key in the hive's order (by folded name), so that one step at a
    // time of either tells which keys both hold: a key on one side only is one difference, and
    // what it holds is not looked into.
    RegStatus compareTrees(TreeCursor& a, const QString& shownA, TreeCursor& b,
                           const QString& shownB) {
        // Each entry lasts until its cursor's next step.
        const TreeEntry* entryA = a.next();
        const TreeEntry* entryB = b.next();
        // A pass that failed ends the comparison: what the other holds beyond is not known to
        // differ.
        const auto failed = [&] {
            return (!entryA && a.status() != kErrorSuccess) ||
                   (!entryB && b.status() != kErrorSuccess);
        };
        while ((entryA || entryB) && !failed()) {
            const int order = !entryA ? 1 : !entryB ? -1 : comparePaths(entryA->path, entryB->path);
            if (order == 0) {
                if (matches_ && !entryA->path.isEmpty()) {
                    context_.out()
                        << QStringLiteral("= Key: %1\n").arg(below(shownA, entryA->path));
                }
                // The names of the keys are made only for a line to show.
                if (matches_ || !sameValues(entryA->values, entryB->values)) {
                    compareValues(entryA->values, below(shownA, entryA->path), entryB->values,
                                  below(shownB, entryB->path));
                }
                entryA = a.next();
                entryB = b.next();
                continue;
            }
            different_ = true;
            const bool first = order < 0;
            const TreeEntry*& only = first ? entryA : entryB;
            if (differences_) {
                context_.out() << (first ? QStringLiteral("< Key: %1\n")
                                         : QStringLiteral("> Key: %1\n"))
                                      .arg(below(first ? shownA : shownB, only->path));
            }
            const QString inside = only->path + QLatin1Char('\\');
            TreeCursor& cursor = first ? a : b;
            do {
                only = cursor.next();
            } while (only && only->path.startsWith(inside));
        }
        for (TreeCursor* cursor : {&a, &b}) {
            if (cursor->tooDeep()) {
                tooDeep_ = true;
            }
            if (cursor->status() != kErrorSuccess) {
                return cursor->status();
            }
        }
        return kErrorSuccess;
    }

private:
    static QString below(const QString& shown, const QString& path) {
        return path.isEmpty() ? shown : shown + QLatin1Char('\\') + path;
    }

    // The order of the passes: level by level, by the bytes of the folded names, and a key
    // before the keys below it.
    static int comparePaths(const QString& a, const QString& b) {
        if (a == b) {
            return 0;
        }
        const QStringList partsA = a.isEmpty() ? QStringList() : a.split(QLatin1Char('\\'));
        const QStringList partsB = b.isEmpty() ? QStringList() : b.split(QLatin1Char('\\'));
        for (qsizetype i = 0; i < partsA.size() && i < partsB.size(); ++i) {
            if (partsA.at(i) == partsB.at(i)) {
                continue;
            }
            const int order = nameBytes(foldRegistryName(partsA.at(i)))
                                  .compare(nameBytes(foldRegistryName(partsB.at(i))));
            if (order != 0) {
                return order;
            }
        }
        return partsA.size() < partsB.size() ? -1 : partsA.size() > partsB.size() ? 1 : 0;
    }

    // Whether two keys hold the same values, spelled alike.
    static bool sameValues(const QList<HiveStoredValue>& a, const QList<HiveStoredValue>& b) {
        if (a.size() != b.size()) {
            return false;
        }
        for (qsizetype i = 0; i < a.size(); ++i) {
            if (a.at(i).name != b.at(i).name || !sameValue(a.at(i).value, b.at(i).value)) {
                return false;
            }
        }
        return true;
    }

    // The values of two keys as the passes read them, merged by folded name. Most keys
    // compared hold the same names spelled alike in the hive's order; without surrogates in
    // them, that order is the one of the merge.
    void compareValues(const QList<HiveStoredValue>& a, const QString& shownA,
                       const QList<HiveStoredValue>& b, const QString& shownB) {
        bool alike = a.size() == b.size();
        for (qsizetype i = 0; alike && i < a.size(); ++i) {
            const QString& name = a.at(i).name;
            alike = name == b.at(i).name &&
                    std::none_of(name.begin(), name.end(), [](QChar c) { return c.isSurrogate(); });
        }
        if (alike) {
            for (qsizetype i = 0; i < a.size(); ++i) {
                compareValue(NamedValue{a.at(i).name, a.at(i).value}, shownA,
                             NamedValue{b.at(i).name, b.at(i).value}, shownB);
            }
            return;
        }
        Merged<NamedValue> values;
        for (const auto& [list, second] : {std::pair(&a, false), std::pair(&b, true)}) {
            for (const HiveStoredValue& stored : *list) {
                auto& slot = values[foldRegistryName(stored.name).toUtf8()];
                (second ? slot.second : slot.first) = NamedValue{stored.name, stored.value};
            }
        }
        for (const auto& [folded, pair] : values) {
            compareValue(pair.first, shownA, pair.second, shownB);
        }
    }

private:
    // "< Value: KEY  NAME  TYPE  DATA", the data as query shows it.
    static QString valueLine(char symbol, const QString& key, const NamedValue& entry) {
        return QLatin1Char(symbol) + QStringLiteral(" Value: %1  %2  %3  %4\n")
                                         .arg(key, shownName(entry.name),
                                              typeName(entry.value.type), displayData(entry.value));
    }

    Context& context_;
    const bool differences_;
    const bool matches_;
    bool different_ = false;
    bool tooDeep_ = false;
};

int depthOf(const KeyName& key) {
    return key.path.isEmpty() ? 0 : int(key.path.count(QLatin1Char('\\'))) + 1;
}

int compare(Context& context, const QStringList& arguments) {
    Arguments args;
    if (!parseArguments(context, QStringLiteral("compare"), arguments,
                        {{"v", true},
                         {"ve", false},
                         {"s", false},
                         {"oa", false},
                         {"od", false},
                         {"os", false},
                         {"on", false},
                         {"reg:32", false},
                         {"reg:64", false}},
                        {QStringLiteral("KEY1"), QStringLiteral("KEY2")}, &args)) {
        return 1;
    }
    if (int(args.has("oa")) + int(args.has("od")) + int(args.has("os")) + int(args.has("on")) > 1) {
        return context.syntaxError(QStringLiteral("Give only one of /oa, /od, /os and /on."));
    }
    if (args.has("v") && args.has("ve")) {
        return context.syntaxError(QStringLiteral("Give either /v NAME or /ve, not both."));
    }
    const bool oneValue = args.has("v") || args.has("ve");
    if (oneValue && args.has("s")) {
        return context.syntaxError(QStringLiteral("/s does not go with /v or /ve."));
    }
    KeyName first;
    KeyName second;
    if (!context.readKey(args.positional.at(0), &first) ||
        !context.readKey(args.positional.at(1), &second) || !context.openHive(true)) {
        return 1;
    }
    HiveRegistry& hive = context.hive();
    // Both keys are read in one state of the hive, whatever others write meanwhile.
    HiveSnapshot snapshot(hive);
    if (snapshot.status() != kErrorSuccess) {
        return context.failStatus(snapshot.status());
    }
    QString spelledFirst;
    QString spelledSecond;
    RegStatus status = storedSpelling(hive, first, &spelledFirst);
    if (status == kErrorSuccess) {
        status = storedSpelling(hive, second, &spelledSecond);
    }
    RegKey a = 0;
    RegKey b = 0;
    if (status == kErrorSuccess) {
        status = hive.openKey(first.root, first.path, 0, kKeyRead, &a);
    }
    if (status == kErrorSuccess) {
        status = hive.openKey(second.root, second.path, 0, kKeyRead, &b);
    }
    RegKeyCloser closeA(hive, a);
    RegKeyCloser closeB(hive, b);
    if (status != kErrorSuccess) {
        return context.failStatus(status);
    }
    const QString shownA = displayKeyName(first.root, spelledFirst);
    const QString shownB = displayKeyName(second.root, spelledSecond);

    Comparison comparison(context, !args.has("os") && !args.has("on"),
                          args.has("oa") || args.has("os"));
    if (oneValue) {
        const QString name = args.value("v");
        NamedValue inA;
        NamedValue inB;
        const RegStatus foundA = findValue(hive, a, name, &inA);
        const RegStatus foundB = findValue(hive, b, name, &inB);
        for (const RegStatus found : {foundA, foundB}) {
            if (found != kErrorSuccess && found != kErrorFileNotFound) {
                return context.failStatus(found);
            }
        }
        if (foundA != kErrorSuccess && foundB != kErrorSuccess) {
            return context.failStatus(kErrorFileNotFound);
        }
        comparison.compareValue(foundA == kErrorSuccess ? std::optional(inA) : std::nullopt, shownA,
                                foundB == kErrorSuccess ? std::optional(inB) : std::nullopt,
                                shownB);
    } else {
        if (args.has("s")) {
            // Both trees are read side by side, each in one ordered pass, a batch of keys at a
            // time. A tree too deep ends the comparison, which shows what it compared up to
            // there.
            const int depth = std::max(depthOf(first), depthOf(second));
            TreeCursor treeA(hive, a, kMaxKeyDepth - depth, TreeCursor::Pace::TakingTurns);
            TreeCursor treeB(hive, b, kMaxKeyDepth - depth, TreeCursor::Pace::TakingTurns);
            status = comparison.compareTrees(treeA, shownA, treeB, shownB);
        } else {
            status = comparison.compareValues(a, shownA, b, shownB);
        }
        if (comparison.tooDeep()) {
            return failTooDeep(context, shownA,
                               QStringLiteral("The comparison above is incomplete."));
        }
        if (status != kErrorSuccess) {
            return context.failStatus(status);
        }
    }
    context.out() << "\nResult Compared: " << (comparison.different() ? "Different" : "Identical")
                  << '\n';
    context.succeed();
    return comparison.different() ? 2 : 0;
}

}  // namespace

const Command commands::kCompare{"compare", compare, kUsage, kHelp};

}  // namespace regtool
