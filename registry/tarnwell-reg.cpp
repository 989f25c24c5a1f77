// tarnwell-reg: inspect and repair the Tarnwell registry from a shell.
//   tarnwell-reg query KEY [NAME]
//   tarnwell-reg set KEY NAME DATA [--dword]
//   tarnwell-reg delete KEY [NAME]
//   tarnwell-reg export KEY
//   tarnwell-reg import FILE
// KEY starts with its hive (HKCR, HKCU, HKLM, HKU, HKCC); "*" names the default value.
// Exit: 0 done, 1 key or value missing or the change failed, 2 usage, 3 registry unusable.
// query and export read a damaged registry as it is (to save what can be read); the other
// commands keep a copy of it beside it and start a fresh one, as the programs do.
#include "FullRegistry.h"
#include "RegText.h"
#include "RegistryStore.h"

#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

#include <cstdio>
#include <memory>

using registry::FullKey;
using registry::RegistryStore;

namespace {

// Writes to stderr, so that redirected query and export output holds only data, and hands the code
// back so that a caller can report and return in one statement.
int Fail(int code, const QString& message)
{
    std::fprintf(stderr, "tarnwell-reg: %s\n", message.toLocal8Bit().constData());
    return code;
}

const char* const kHelp = "Usage: tarnwell-reg COMMAND KEY [ARGUMENTS]\n"
                          "       tarnwell-reg import FILE\n"
                          "\n"
                          "Reads and changes the Tarnwell registry, the settings store that Vollmark and\n"
                          "Setup share: $TARNWELL_REGISTRY, else $XDG_DATA_HOME/Tarnwell/registry.db\n"
                          "(~/.local/share/Tarnwell/registry.db). KEY starts with its hive: HKCR, HKCU,\n"
                          "HKLM, HKU or HKCC (or HKEY_CURRENT_USER and the other long names); a NAME of\n"
                          "\"*\" is the key's default value.\n"
                          "\n"
                          "  query KEY [NAME]             print the key's values and subkeys, or one value\n"
                          "  set KEY NAME DATA [--dword]  write a text value, or with --dword a number\n"
                          "  delete KEY [NAME]            delete the key with all below it, or one value\n"
                          "  export KEY                   print the key and all below it as an export\n"
                          "  import FILE                  write the keys and values of an export\n"
                          "  -h, --help                   show this text\n"
                          "  -v, --version                show the version\n"
                          "\n"
                          "Exit status: 0 done, 1 key or value missing or the change failed, 2 usage,\n"
                          "3 the registry cannot be used.\n";

// The short form for a wrong call: one line on stderr with status 2, where --help prints the long
// text to stdout with status 0.
int Usage()
{
    return Fail(2, QStringLiteral("usage: tarnwell-reg query KEY [NAME] | set KEY NAME DATA [--dword] | "
                                  "delete KEY [NAME] | export KEY | import FILE (--help tells more)"));
}

// The line is passed as an argument of "%s", not as the format itself, so a percent sign in
// registry data is printed as it stands.
void Print(const QString& line)
{
    std::printf("%s\n", line.toLocal8Bit().constData());
}

// Query looks the default value up under the empty name, so "*" becomes the empty string; any
// other name passes through unchanged.
QString StoredName(const QString& name)
{
    return name == QLatin1String("*") ? QString() : name;
}

// Prints one value when a name follows the key, else the values first and then the subkeys. It
// reads only through the store that main opened, so a damaged registry is read as it is.
int Query(RegistryStore& store, const QString& keyText, const FullKey& key, const QStringList& rest)
{
    if (rest.size() > 1)
        return Usage();
    if (rest.size() == 1) {
        const auto value = store.QueryValue(key.hive, key.path, StoredName(rest[0]));
        if (!value)
            return Fail(1, QStringLiteral("%1: no value named \"%2\"").arg(keyText, rest[0]));
        Print(registry::QueryLine(*value));
        return 0;
    }
    const auto values = store.Values(key.hive, key.path);
    const auto subkeys = store.SubKeyNames(key.hive, key.path);
    // Only a missing answer is an error. A list that is there but empty prints nothing and still
    // ends with 0.
    if (!values || !subkeys)
        return Fail(1, QStringLiteral("%1: no such key").arg(keyText));
    for (const auto& v : *values)
        Print(registry::QueryLine(v));
    // Subkeys are printed behind the key as it was typed, so a printed line can serve as KEY of
    // the next call. One trailing backslash is dropped first: "HKCU\" with the subkey "Software"
    // gives "HKCU\Software", not two backslashes in a row.
    QString base = keyText;
    if (base.endsWith(QLatin1Char('\\')))
        base.chop(1);
    for (const QString& sub : *subkeys)
        Print(base + QLatin1Char('\\') + sub);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.isEmpty())
        return Usage();
    // Only the command is lowered, so "QUERY" works too; keys, names and data keep their case.
    const QString command = args.takeFirst().toLower();
    // Help and version count only when they stand alone: "--help query" falls through to the check
    // of the command names and ends in Usage.
    if (args.isEmpty() && (command == QLatin1String("--help") || command == QLatin1String("-h"))) {
        std::printf("%s", kHelp);
        return 0;
    }
    if (args.isEmpty() && (command == QLatin1String("--version") || command == QLatin1String("-v"))) {
        std::printf("tarnwell-reg %s\n", VOLLMARK_VERSION);
        return 0;
    }
    // An unknown command ends here, before a store is opened, so a typing mistake cannot cause a
    // damaged registry to be set aside.
    if (!QStringList{QStringLiteral("query"), QStringLiteral("set"), QStringLiteral("delete"),
                     QStringLiteral("export"), QStringLiteral("import")}
             .contains(command))
        return Usage();

    // Reading commands read a damaged store as it is, so that what can still
    // be read can be exported; the others set it aside and start afresh, as
    // the programs do.
    const bool reading = command == QLatin1String("query") || command == QLatin1String("export");
    // Declared at this level because the reference below points into it until main returns.
    std::unique_ptr<RegistryStore> salvage;
    if (reading)
        salvage = std::make_unique<RegistryStore>(RegistryStore::DefaultLocation(),
                                                  RegistryStore::Damaged::ReadAsIs);
    // For the changing commands salvage is null, and the condition keeps it from being
    // dereferenced then. A new command that reads only must be added to `reading`, or it opens the
    // store as a changing one does.
    RegistryStore& store = reading ? *salvage : RegistryStore::Current();
    // Checked before the arguments are, so an unusable registry gives 3 even when the key is
    // missing or wrong.
    const QString problem = store.Problem();
    if (!problem.isEmpty())
        return Fail(3, problem);
    // A notice does not stop the command; it goes to stderr to stay out of an export.
    if (const QString notice = store.TakeNotice(); !notice.isEmpty())
        std::fprintf(stderr, "tarnwell-reg: %s\n", notice.toLocal8Bit().constData());

    // Handled before the key is parsed, because its one argument is a file name and not a key.
    if (command == QLatin1String("import")) {
        if (args.size() != 1)
            return Usage();
        QFile file(args[0]);
        if (!file.open(QIODevice::ReadOnly))
            return Fail(1, QStringLiteral("%1: %2").arg(args[0], file.errorString()));
        QString error;
        if (!registry::ImportText(store, QString::fromLocal8Bit(file.readAll()), &error))
            return Fail(1, QStringLiteral("%1: %2").arg(args[0], error));
        return 0;
    }

    if (args.isEmpty())
        return Usage();
    const QString keyText = args.takeFirst();
    const auto key = registry::ParseFullKey(keyText);
    if (!key)
        return Fail(2, QStringLiteral("%1: a key starts with HKCR, HKCU, HKLM, HKU or HKCC").arg(keyText));
    // A key without a known hive is a usage error (2), but a path the store objects to gives 1.
    // The check stands before the branches, so query, set, delete and export all pass it.
    if (const QString fault = RegistryStore::KeyPathFault(key->path); !fault.isEmpty())
        return Fail(1, QStringLiteral("%1: %2").arg(keyText, fault));

    if (command == QLatin1String("query"))
        return Query(store, keyText, *key, args);

    if (command == QLatin1String("set")) {
        // The flag may stand anywhere after the key: "N 5 --dword" and "--dword N 5" both leave N
        // and 5. It has to be taken out before the arguments are counted.
        const bool dword = args.removeAll(QStringLiteral("--dword")) > 0;
        if (args.size() != 2)
            return Usage();
        if (!FullRegistry::SetRegValue(key->hive, key->path, args[0], args[1], dword))
            return Fail(1, QStringLiteral("%1: cannot write \"%2\"").arg(keyText, args[0]));
        return 0;
    }

    if (command == QLatin1String("delete")) {
        if (args.size() > 1)
            return Usage();
        // No name gives an empty string, which here stands for the whole key. So "*" is handed on
        // as typed: StoredName would make it empty too, and the two requests could not be told
        // apart.
        const QString name = args.value(0);
        if (!FullRegistry::DeleteRegEntry(key->hive, key->path, name))
            return Fail(1, name.isEmpty() ? QStringLiteral("%1: key not deleted").arg(keyText)
                                          : QStringLiteral("%1: no value named \"%2\"").arg(keyText, name));
        return 0;
    }

    if (command == QLatin1String("export")) {
        if (!args.isEmpty())
            return Usage();
        QTextStream out(stdout);
        int deeperLeftOut = 0;
        if (!registry::ExportTree(store, *key, out, &deeperLeftOut))
            return Fail(1, QStringLiteral("%1: no such key").arg(keyText));
        // The stream has its own buffer; flushing it here puts the export out before the note on
        // stderr.
        out.flush();
        // Keys left out for their depth are reported but do not change the status, which stays 0.
        if (deeperLeftOut > 0)
            std::fprintf(
                stderr,
                "tarnwell-reg: %d keys more than %d levels deep are left out, with everything below them\n",
                deeperLeftOut, RegistryStore::kMaxDepth);
        return 0;
    }
    // Each command in the list above returns from its own branch; one added to the list without a
    // branch would end here.
    return Usage();
}
