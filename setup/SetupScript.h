#pragma once
// The installer script Setup.dat and what reading it yields: the product's
// names and texts, the file list, the registry additions and the disk space
// the installation needs. Read once at start-up, in both modes; nothing in
// Setup is specific to one product beyond what this file names.
#include <QList>
#include <QString>
#include <QStringList>

namespace setup {

// One entry of the file list: what to do with the file, and its name, both
// relative to the setup folder (where it is staged) and to the folder it is
// installed to.
struct SetupFileEntry {
    QString kind; // "SYSTEM", "LOCAL", "LOCALHELP", "START" or anything else
    QString fileName;
};

// One "ADD REGISTRY" line: a text value to write after the files are in place.
struct SetupRegistryAddition {
    QString hive;      // "HKLM", "HKCR", "HKCU", "HKCC" or "HKU"
    QString keyPath;   // below the hive, created if missing
    QString valueName; // "*" is the key's default value
    QString data;
};

struct SetupScript {
    bool found = false; // false: there is no Setup.dat in the setup folder

    QString productName;
    QString exeName;
    QString helpFileName;
    QString helpFileDirectory; // a sub-folder of the install folder: "/sub" or ""
    QString applicationVersion;
    QString productDescription;
    QString uninstallCloseInstructions;
    // The maker's web server (download page, FAQ, uninstall feedback) and
    // support e-mail address; the script may name others.
    QString makerWebAddress;
    QString supportAddress;
    // The menu categories of the product's menu entries ("Graphics;Network;").
    QString menuCategories;
    // The id of the product's one application entry in the menu
    // ("net.tarnwell.<product>"), and the window class its windows carry.
    QString desktopEntryId;
    QString windowClass;
    // The folder an earlier installation recorded, else the script's default.
    QString defaultInstallDirectory;

    double requiredSpaceC = 0;     // bytes on the volume of the system folder
    double requiredSpaceLocal = 0; // bytes on the install volume
    // Display texts of the two values, empty while their key has not been read.
    QString requiredSpaceCText;
    QString requiredSpaceLocalText;
    QString totalRequiredSpaceText; // of the sum, a missing key counting as 0

    QList<SetupFileEntry> files;
    QList<SetupRegistryAddition> registryAdditions;
    QStringList installationTypes;

    // Facts of the machine recorded before the file is read.
    QString systemFolder; // ends with the separator
    QString operatingSystemName;
};

namespace SetupScriptText {
inline const QString FileName = QStringLiteral("Setup.dat");
inline const QString DefaultMakerWebAddress = QStringLiteral("https://www.tarnwell.example/");
inline const QString DefaultSupportAddress = QStringLiteral("support@tarnwell.example");
inline const QString MissingTitle = QStringLiteral("Tarnwell Installation Wizard");
inline const QString MissingMessage = QStringLiteral(
    "The Installation Wizard cannot find the 'Setup.dat' file. Please locate it and place it in "
    "the same folder as 'Setup'.");
inline const QStringList InstallationTypes = {QStringLiteral("Auto-Installation"),
                                              QStringLiteral("Userdefined Installation"),
                                              QStringLiteral("Installation for Advanced Users")};
} // namespace SetupScriptText

// Reads `setupFolder`/Setup.dat. The recorded install folder is looked up
// under HKEY_LOCAL_MACHINE\Software\Tarnwell\<product>\Settings when the
// "DEFAULT INSTALL DIRECTORY" line is read, so "PRODUCT NAME" must precede it.
// Without the file, `found` is false and nothing else is filled in beyond
// the machine facts.
SetupScript ReadSetupScript(const QString& setupFolder);

// Reads a script from its text, as ReadSetupScript does with the file's lines.
SetupScript ParseSetupScript(const QByteArray& content);

// The display text of a number of bytes: gigabytes above 1 GB, megabytes
// otherwise, two decimals at most rounded half to even, no trailing zeros
// ("0MB", "2.35MB", "1000MB", "1.5GB").
QString SpaceText(double bytes);

// The help folder a "HELP FILE DIRECTORY" value names, as the part appended
// to the install folder: "" for none, else "/" and the relative path with
// "/" separators (a leading backslash or slash, or none: "\help" and "help" give "/help"). A ".."
// part is kept, for the install to refuse.
QString HelpFolderPart(const QString& value);

// The registry key where the install folder is recorded for `product`.
QString ProductSettingsKey(const QString& product);

} // namespace setup
