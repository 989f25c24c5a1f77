#include "FullRegistry.h"

#include "RegistryStore.h"
#include "VbNumber.h"
#include "platform/Prompt.h"

#include <QtEndian>

#include <climits>

namespace FullRegistry {

using registry::RegistryStore;
using registry::RegValue;

namespace {

// "*" and (in reads and writes) the empty name address the default value,
// which the store keeps under the empty name.
QString StoredName(const QString& valueName)
{
    return valueName == QLatin1String("*") ? QString() : valueName;
}

// A text value's bytes: the text in the locale's encoding and its
// terminating zero. The empty text is stored without one, so that it reads
// back as the caller's default.
QByteArray TextBytes(const QString& text)
{
    if (text.isEmpty())
        return QByteArray();
    QByteArray bytes = text.toLocal8Bit();
    bytes.append('\0');
    return bytes;
}

// The data less its final byte (the terminating zero of a text value).
QString TextOf(const QByteArray& data)
{
    return QString::fromLocal8Bit(data.constData(), data.size() > 0 ? data.size() - 1 : 0);
}

} // namespace

QString GetRegValue(std::uint32_t hive, const QString& keyPath, const QString& valueName,
                    const QString& defaultText)
{
    const auto value = RegistryStore::Current().QueryValue(hive, keyPath, StoredName(valueName));
    if (!value || value->data.isEmpty())
        return defaultText;
    // A number reads as its decimal text, so that a count written as a
    // number can be read back, raised and written again.
    if (value->type == registry::REG_DWORD && value->data.size() == 4)
        return QString::number(qFromLittleEndian<qint32>(value->data.constData()));
    return TextOf(value->data);
}

bool SetRegValue(std::uint32_t hive, const QString& keyPath, const QString& valueName, const QString& data,
                 bool asNumber)
{
    RegValue value;
    value.name = StoredName(valueName);
    if (asNumber) {
        const auto number = VbNumber::RoundToLong(VbNumber::Val(data));
        if (!number)
            return false; // out of the 32-bit range: nothing is written
        value.type = registry::REG_DWORD;
        value.data.resize(4);
        qToLittleEndian<quint32>(quint32(*number), value.data.data());
    } else {
        value.type = registry::REG_SZ;
        value.data = TextBytes(data);
    }
    return RegistryStore::Current().SetValue(hive, keyPath, value);
}

bool DeleteRegEntry(std::uint32_t hive, const QString& keyPath, const QString& valueName)
{
    if (!valueName.isEmpty())
        return RegistryStore::Current().DeleteValue(hive, keyPath, StoredName(valueName));
    if (!keyPath.contains(QLatin1Char('\\'))) {
        platform::MsgBox(QStringLiteral("Carefull You don't want to delete that!"));
        return false;
    }
    return DeleteKeyTree(hive, keyPath);
}

ValueTable GetRegStrings(std::uint32_t hive, const QString& keyPath, TableOrientation orientation)
{
    const auto values = RegistryStore::Current().Values(hive, keyPath);
    if (!values)
        return {};
    QStringList names, data;
    for (const RegValue& v : *values) {
        if (v.type != registry::REG_SZ)
            continue; // other types are skipped but still enumerated past
        names << v.name;
        data << TextOf(v.data);
    }
    if (names.isEmpty())
        return {};
    if (orientation == TableOrientation::ColumnRow)
        return {names, data};
    ValueTable rows;
    rows.reserve(names.size());
    for (qsizetype i = 0; i < names.size(); ++i)
        rows.append(QStringList{names[i], data[i]});
    return rows;
}

QStringList ListSubKeyNames(std::uint32_t hive, const QString& keyPath)
{
    return RegistryStore::Current().SubKeyNames(hive, keyPath).value_or(QStringList());
}

QStringList CollectKeyTree(std::uint32_t hive, const QString& keyPath)
{
    // Breadth first: every key stands after its parent.
    QStringList tree;
    const bool found = RegistryStore::Current().ForEachKey(
        hive, keyPath, INT_MAX, [&](const QString& path, int, const QList<RegValue>&) { tree << path; });
    if (!found)
        return {keyPath};
    if (!tree.isEmpty())
        tree[0] = keyPath; // as the caller wrote it
    return tree;
}

bool DeleteKeyTree(std::uint32_t hive, const QString& keyPath)
{
    // The key, its subkeys and their values go in one transaction: all of
    // them or, on a failure, none.
    return RegistryStore::Current().DeleteTree(hive, keyPath);
}

bool WriteTogether(const std::function<bool()>& work)
{
    return RegistryStore::Current().Batch(work);
}

QString StoreProblem()
{
    RegistryStore& store = RegistryStore::Current();
    const QString problem = store.Problem();
    return problem.isEmpty() ? store.TakeNotice() : problem;
}

} // namespace FullRegistry
