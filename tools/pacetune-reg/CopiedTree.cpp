// SPDX-License-Identifier: MIT
#include "CopiedTree.h"

#include "platform/registry/HiveRegistry.h"

using namespace platform;

namespace regtool {

namespace {

RegStatus readValues(Registry& registry, RegKey key, TreeNode* node) {
    for (std::uint32_t index = 0;; ++index) {
        std::pair<QString, RegValue> value;
        const RegStatus status = registry.enumValue(key, index, &value.first, &value.second);
        if (status == kErrorNoMoreItems) {
            return kErrorSuccess;
        }
        if (status != kErrorSuccess) {
            return status;
        }
        node->values.append(std::move(value));
    }
}

}  // namespace

RegStatus readTree(Registry& registry, RegKey key, int depth, bool recursive,
                   QList<TreeNode>* nodes, bool* tooDeep) {
    // A hive reads the whole tree in one ordered pass over its index, in the order the calls
    // below give it, instead of a lookup for every key and value.
    if (auto* hive = dynamic_cast<HiveRegistry*>(&registry); hive && recursive) {
        return hive->readTree(
            key, kMaxKeyDepth - depth,
            [&](const QString& path, const QList<HiveStoredValue>& values) {
                TreeNode node;
                node.path = path;
                node.values.reserve(values.size());
                for (const HiveStoredValue& value : values) {
                    node.values.append({value.name, value.value});
                }
                nodes->append(std::move(node));
                return kErrorSuccess;
            },
            tooDeep);
    }
    // The open keys from the top down, kept here rather than on the call stack.
    struct Level {
        RegKey key;
        qsizetype node;
        std::uint32_t next;
    };
    *tooDeep = false;
    nodes->append(TreeNode{});
    RegStatus status = readValues(registry, key, &nodes->last());
    QList<Level> levels;
    if (recursive) {
        levels.append(Level{key, 0, 0});
    }
    while (status == kErrorSuccess && !levels.isEmpty()) {
        Level& level = levels.last();
        QString name;
        status = registry.enumKey(level.key, level.next++, &name);
        if (status == kErrorNoMoreItems) {
            if (levels.size() > 1) {
                registry.closeKey(level.key);
            }
            levels.removeLast();
            status = kErrorSuccess;
            continue;
        }
        if (status == kErrorSuccess && depth + levels.size() > kMaxKeyDepth) {
            *tooDeep = true;
            status = kErrorInvalidParameter;
        }
        RegKey sub = 0;
        if (status == kErrorSuccess) {
            status = registry.openKey(level.key, name, 0, kKeyRead, &sub);
        }
        if (status == kErrorSuccess) {
            const QString& parent = nodes->at(level.node).path;
            TreeNode node;
            node.path = parent.isEmpty() ? name : parent + QLatin1Char('\\') + name;
            status = readValues(registry, sub, &node);
            nodes->append(std::move(node));
            levels.append(Level{sub, nodes->size() - 1, 0});
        }
    }
    for (qsizetype i = 1; i < levels.size(); ++i) {
        registry.closeKey(levels.at(i).key);
    }
    return status;
}

RegStatus writeTree(Registry& registry, RegKey root, const QString& path,
                    const QList<TreeNode>& nodes, bool overwrite, bool* wouldOverwrite) {
    *wouldOverwrite = false;
    for (const TreeNode& node : nodes) {
        const QString target = node.path.isEmpty() ? path
                               : path.isEmpty()    ? node.path
                                                   : path + QLatin1Char('\\') + node.path;
        RegKey key = root;
        if (!target.isEmpty()) {
            if (const RegStatus status =
                    registry.createKey(root, target, kKeyRead | kKeyWrite, &key)) {
                return status;
            }
        }
        RegStatus status = kErrorSuccess;
        for (const auto& [name, value] : node.values) {
            if (!overwrite) {
                status = registry.queryValue(key, name, nullptr);
                if (status == kErrorSuccess) {
                    *wouldOverwrite = true;
                    status = kErrorAccessDenied;
                    break;
                }
                if (status != kErrorFileNotFound) {
                    break;
                }
            }
            if ((status = registry.setValue(key, name, value)) != kErrorSuccess) {
                break;
            }
        }
        if (key != root) {
            registry.closeKey(key);
        }
        if (status != kErrorSuccess) {
            return status;
        }
    }
    return kErrorSuccess;
}

RegStatus writeKey(Registry& registry, RegKey root, const QString& path, const QString& below,
                   const QList<HiveStoredValue>& values) {
    const QString target = below.isEmpty()  ? path
                           : path.isEmpty() ? below
                                            : path + QLatin1Char('\\') + below;
    RegKey key = root;
    if (!target.isEmpty()) {
        if (const RegStatus status = registry.createKey(root, target, kKeyRead | kKeyWrite, &key)) {
            return status;
        }
    }
    RegStatus status = kErrorSuccess;
    for (const HiveStoredValue& value : values) {
        if ((status = registry.setValue(key, value.name, value.value)) != kErrorSuccess) {
            break;
        }
    }
    if (key != root) {
        registry.closeKey(key);
    }
    return status;
}

RegStatus clearKey(Registry& registry, RegKey key) {
    // The names first: deleting while enumerating would move the entries under the index.
    QStringList values;
    QStringList subKeys;
    RegStatus status = kErrorSuccess;
    for (std::uint32_t index = 0; status == kErrorSuccess; ++index) {
        QString name;
        if ((status = registry.enumValue(key, index, &name, nullptr)) == kErrorSuccess) {
            values.append(name);
        }
    }
    for (std::uint32_t index = 0; status == kErrorNoMoreItems; ++index) {
        QString name;
        status = registry.enumKey(key, index, &name);
        if (status == kErrorSuccess) {
            subKeys.append(name);
            status = kErrorNoMoreItems;  // on to the next index
        } else if (status == kErrorNoMoreItems) {
            break;
        }
    }
    if (status != kErrorNoMoreItems) {
        return status;
    }
    for (const QString& name : values) {
        if ((status = registry.deleteValue(key, name)) != kErrorSuccess) {
            return status;
        }
    }
    for (const QString& name : subKeys) {
        if ((status = registry.deleteTree(key, name)) != kErrorSuccess) {
            return status;
        }
    }
    return kErrorSuccess;
}

}  // namespace regtool
