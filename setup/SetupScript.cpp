/*
 * Turns the text of Setup.dat, made of KEY=value lines and a marked file list, into a SetupScript.
 * ReadSetupScript and ParseSetupScript both start from the machine facts and default addresses, so
 * that the script can overwrite the addresses, and hand the bytes to ParseInto. That cuts them
 * into lines, walks these once from top to bottom, and works out the space total and the fallback
 * names after the last line. The order of the lines matters for the install folder, whose registry
 * lookup uses the product name read so far.
 */
#include "SetupScript.h"

#include "WizardRules.h"
#include "platform/System.h"
#include "registry/FullRegistry.h"
#include "registry/VbNumber.h"

#include <QFile>
#include <QFileInfo>
#include <QSysInfo>

#include <cmath>

namespace setup {

namespace {

const QString kFileListMarker = QStringLiteral("<FILE LIST>");
// Matched after trimming, unlike the opening marker, so blanks around it do no harm.
const QString kEndFileListMarker = QStringLiteral("<END FILE LIST>");

// A line of the script holding "=": its key, upper-cased and trimmed, and its
// trimmed value; further "=" belong to the value.
struct ScriptLine {
    // The kind of a file list entry comes from here too, so "local = a.txt" gives "LOCAL" and
    // "a.txt".
    QString key;
    QString value;
};

// The line must hold an "="; ParseInto checks that before each call. "Exe Name = a=b" gives the
// key "EXE NAME" and the value "a=b".
ScriptLine SplitLine(const QString& line)
{
    const qsizetype equals = line.indexOf(QLatin1Char('='));
    return {line.left(equals).trimmed().toUpper(), line.mid(equals + 1).trimmed()};
}

// Splits the file into lines, each without its CR LF (or a lone LF).
QStringList Lines(const QByteArray& content)
{
    QStringList lines;
    // The last piece is empty when the content ends with a line feed, so "A=1\r\nB=2\r\n" gives
    // two lines and empty content none. An empty line in the middle is kept.
    const QList<QByteArray> raw = content.split('\n');
    for (qsizetype i = 0; i < raw.size(); ++i) {
        QByteArray line = raw[i];
        if (i == raw.size() - 1 && line.isEmpty())
            break; // the text after the last line end
        if (line.endsWith('\r'))
            line.chop(1);
        lines << QString::fromLocal8Bit(line);
    }
    return lines;
}

// Works in hundredths: 0.125 becomes 12.5, rounds to the even 12 and comes back as 0.12.
double RoundToTwoDecimals(double value)
{
    const double hundredths = value * 100.0;
    // RoundToLong may give no value; the hundredths are then rounded as a double.
    if (const auto rounded = VbNumber::RoundToLong(hundredths))
        return double(*rounded) / 100.0;
    return std::nearbyint(hundredths) / 100.0; // the default rounding mode is half to even
}

// The two fixed decimals guarantee a point in the text, and the point stops the stripping, so
// zeros of the whole part stay: "1000.00" becomes "1000." and then "1000", while "1.50" becomes
// "1.5".
QString WithoutTrailingZeros(double value)
{
    QString text = QString::number(value, 'f', 2);
    while (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text;
}

// An "ADD REGISTRY" value; entries with fewer than four fields or an unknown
// hive cannot be written anywhere and are left out.
bool ParseRegistryAddition(const QString& value, SetupRegistryAddition* addition)
{
    // Empty fields are kept and count, so "HKCU|Software\X||" has its four, the last two empty.
    // Fields after the fourth are dropped.
    const QStringList fields = value.split(QLatin1Char('|'));
    if (fields.size() < 4)
        return false;
    static const QStringList hives = {QStringLiteral("HKLM"), QStringLiteral("HKCR"), QStringLiteral("HKCU"),
                                      QStringLiteral("HKCC"), QStringLiteral("HKU")};
    // The match is exact: "hklm" is refused, and `addition` then stays untouched.
    if (!hives.contains(fields[0]))
        return false;
    *addition = {fields[0], fields[1], fields[2], fields[3]};
    return true;
}

// `found` stays false here; the callers set it once they have the script's content.
SetupScript MachineFacts()
{
    SetupScript script;
    script.systemFolder = platform::SystemFolder();
    script.operatingSystemName = OperatingSystemName();
    script.makerWebAddress = SetupScriptText::DefaultMakerWebAddress;
    script.supportAddress = SetupScriptText::DefaultSupportAddress;
    return script;
}

// Unknown keys are passed over. A key that comes twice keeps its last value, except "ADD
// REGISTRY", which adds an entry each time.
void ParseInto(SetupScript& script, const QByteArray& content)
{
    const QStringList lines = Lines(content);
    bool haveC = false;
    bool haveLocal = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (!lines[i].contains(QLatin1Char('='))) {
            // Only the list marker stands alone on its line, exactly as written.
            if (lines[i] != kFileListMarker)
                continue;
            // A second list replaces the first.
            script.files.clear();
            // Shares its index with the outer loop, so lines of the list are never read as keys.
            // It stops on the end marker, which the outer loop then steps past; without one, the
            // list runs to the end of the file.
            for (++i; i < lines.size(); ++i) {
                if (lines[i].trimmed() == kEndFileListMarker)
                    break;
                // A line without "=" names no file; blank lines are passed over.
                if (!lines[i].contains(QLatin1Char('=')))
                    continue;
                const ScriptLine entry = SplitLine(lines[i]);
                script.files.append({entry.key, entry.value});
            }
            continue;
        }
        const ScriptLine line = SplitLine(lines[i]);
        const QString& key = line.key;
        const QString& value = line.value;
        if (key == QLatin1String("PRODUCT NAME")) {
            script.productName = value;
        } else if (key == QLatin1String("EXE NAME")) {
            script.exeName = value;
        } else if (key == QLatin1String("HELP FILE NAME")) {
            script.helpFileName = value;
        } else if (key == QLatin1String("HELP FILE DIRECTORY")) {
            script.helpFileDirectory = HelpFolderPart(value);
        } else if (key == QLatin1String("APPLICATION VERSION")) {
            script.applicationVersion = value;
        } else if (key == QLatin1String("PRODUCT DESCRIPTION")) {
            script.productDescription = value;
        } else if (key == QLatin1String("UNINSTALL CLOSE INSTRUCTIONS")) {
            script.uninstallCloseInstructions = value;
        } else if (key == QLatin1String("MAKER WEB ADDRESS")) {
            script.makerWebAddress = value;
        } else if (key == QLatin1String("MENU CATEGORIES")) {
            script.menuCategories = value;
        } else if (key == QLatin1String("DESKTOP ENTRY ID")) {
            script.desktopEntryId = value;
        } else if (key == QLatin1String("WINDOW CLASS")) {
            script.windowClass = value;
        } else if (key == QLatin1String("SUPPORT ADDRESS")) {
            script.supportAddress = value;
        } else if (key == QLatin1String("ADD REGISTRY")) {
            SetupRegistryAddition addition;
            if (ParseRegistryAddition(value, &addition))
                script.registryAdditions.append(addition);
        } else if (key == QLatin1String("DEFAULT INSTALL DIRECTORY")) {
            // An empty result means that no folder is recorded, and the script's own value is
            // taken. Without this line in the script there is no lookup at all, and the folder
            // stays empty.
            const QString recorded = FullRegistry::GetRegValue(FullRegistry::HKEY_LOCAL_MACHINE,
                                                               ProductSettingsKey(script.productName),
                                                               QStringLiteral("InstallDirectory"), QString());
            script.defaultInstallDirectory = recorded.isEmpty() ? value : recorded;
        } else if (key == QLatin1String("REQUIRED SPACE ON C:")) {
            script.requiredSpaceC = VbNumber::Val(value);
            script.requiredSpaceCText = SpaceText(script.requiredSpaceC);
            haveC = true;
        } else if (key == QLatin1String("REQUIRED SPACE ON LOCAL:")) {
            script.requiredSpaceLocal = VbNumber::Val(value);
            script.requiredSpaceLocalText = SpaceText(script.requiredSpaceLocal);
            haveLocal = true;
        }
    }
    // The sum is made from the bytes, not from the two rounded texts: 600000000 and 700000000 give
    // "1.3GB".
    script.totalRequiredSpaceText =
        SpaceText((haveC ? script.requiredSpaceC : 0) + (haveLocal ? script.requiredSpaceLocal : 0));
    script.installationTypes = SetupScriptText::InstallationTypes;
    // Done after the loop because the product name may stand below these keys. A key with an empty
    // value gets the fallback as well.
    if (script.desktopEntryId.isEmpty())
        script.desktopEntryId = QStringLiteral("net.tarnwell.") + script.productName;
    if (script.windowClass.isEmpty())
        script.windowClass = script.productName;
}

} // namespace

// A product "Demo" gives "Software\Tarnwell\Demo\Settings"; the hive is not part of it and has to
// be named by the caller.
QString ProductSettingsKey(const QString& product)
{
    return QStringLiteral("Software\\Tarnwell\\") + product + QStringLiteral("\\Settings");
}

QString SpaceText(double bytes)
{
    // The unit is chosen before rounding: 1004000000 bytes is above 1 and shows as "1GB", while
    // 999999999 stays in megabytes and rounds up to "1000MB".
    const double gigabytes = bytes / 1000000000.0;
    if (gigabytes > 1)
        return WithoutTrailingZeros(RoundToTwoDecimals(gigabytes)) + QStringLiteral("GB");
    return WithoutTrailingZeros(RoundToTwoDecimals(gigabytes * 1000)) + QStringLiteral("MB");
}

// `found` becomes true whatever the content holds; empty content gives the defaults and a total of
// "0MB".
SetupScript ParseSetupScript(const QByteArray& content)
{
    SetupScript script = MachineFacts();
    script.found = true;
    ParseInto(script, content);
    return script;
}

SetupScript ReadSetupScript(const QString& setupFolder)
{
    SetupScript script = MachineFacts();
    QFile file(QFileInfo(setupFolder + QLatin1Char('/') + SetupScriptText::FileName).absoluteFilePath());
    // isFile() turns away a folder of that name. A file that cannot be opened is reported like a
    // missing one, with `found` false.
    if (!QFileInfo(file.fileName()).isFile() || !file.open(QIODevice::ReadOnly))
        return script;
    script.found = true;
    ParseInto(script, file.readAll());
    return script;
}

QString HelpFolderPart(const QString& value)
{
    // Either separator may lead or divide; the help folder is always a
    // sub-folder of the install folder, whatever the script wrote ("2" is
    // the sub-folder "2", not a sibling "<install folder>2").
    QString relative = value.trimmed();
    // Once the separators are all alike, whole runs of them go at both ends: "\\help\sub\" gives
    // "/help/sub", and "/" alone leaves nothing.
    relative.replace(QLatin1Char('\\'), QLatin1Char('/'));
    while (relative.startsWith(QLatin1Char('/')))
        relative.remove(0, 1);
    while (relative.endsWith(QLatin1Char('/')))
        relative.chop(1);
    if (relative.isEmpty() || relative == QLatin1String("."))
        return QString();
    return QLatin1Char('/') + relative;
}

} // namespace setup
