/*
 * Checks how the bytes of a setup script become the fields of a SetupScript. Two tables of rows
 * drive most of the cases: a row's script is parsed in memory, and the parsed settings are
 * compared as text with what the row expects. The fixture tests go through ReadSetupScript
 * instead, with a Setup.dat written into a temporary folder. Parsing also consults the registry
 * for a recorded install folder, and that store outlives a single test, so the fixture clears its
 * key before and after each one.
 */
#include "setup/SetupScript.h"
#include "SetupFiles.h"
#include "platform/System.h"
#include "registry/FullRegistry.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

using setup::ParseSetupScript;
using setup::ReadSetupScript;
using setup::SetupFileEntry;
using setup::SetupRegistryAddition;
using setup::SetupScript;
namespace SetupScriptText = setup::SetupScriptText;

using setuptest::ScriptText;

namespace {

// One script and the setting it must give.
struct ScriptRow {
    // Also becomes the last part of the test's name, so it must be unique in the table and hold
    // only letters, digits and underscores.
    const char* name;
    QByteArray script;
    // Reduces the parsed script to one string, so that single settings and whole lists fit the
    // same table and the same comparison.
    std::function<QString(const SetupScript&)> setting;
    QString expected;
};

// GoogleTest finds this overload through the namespace of ScriptRow, so the two must stay
// together. Without it a failing row would be shown as a dump of the struct's bytes.
void PrintTo(const ScriptRow& row, std::ostream* os)
{
    *os << row.name;
}

QString Product(const SetupScript& s)
{
    return s.productName;
}
QString Description(const SetupScript& s)
{
    return s.productDescription;
}
// The file list as "KIND:name|KIND:name".
QString Files(const SetupScript& s)
{
    QStringList parts;
    for (const SetupFileEntry& e : s.files)
        parts << e.kind + QLatin1Char(':') + e.fileName;
    // An entry always contributes at least its colon, so an empty result means that the list has
    // no entries. The rows that expect "" rely on this.
    return parts.join(QLatin1Char('|'));
}
// The additions as "hive,key,name,data", joined by "|" in script order. A script line
// "HKLM|Software\B|*|two|extra" must come out as "HKLM,Software\B,*,two": the fifth field is
// dropped, not joined to the data.
QString Additions(const SetupScript& s)
{
    QStringList parts;
    for (const SetupRegistryAddition& a : s.registryAdditions)
        parts << QStringList{a.hive, a.keyPath, a.valueName, a.data}.join(QLatin1Char(','));
    return parts.join(QLatin1Char('|'));
}

class ScriptLines : public ::testing::TestWithParam<ScriptRow> {};

TEST_P(ScriptLines, GiveTheSetting)
{
    const ScriptRow& row = GetParam();
    EXPECT_EQ(row.setting(ParseSetupScript(row.script)), row.expected);
}

// The markers follow uneven rules, which the rows pin down. An opening marker must be in upper
// case with no blank before it, while the end marker may have blanks around it but must also be in
// upper case. An unclosed list runs to the end of the script, and a second list replaces the first
// instead of adding to it. Additions, by contrast, accumulate; one with fewer than four fields, or
// with a hive in lower case such as "hkcu", is left out.
INSTANTIATE_TEST_SUITE_P(
    Rows, ScriptLines,
    ::testing::Values(
        ScriptRow{"KeyInLowerCaseWithBlanks", ScriptText({"  product name = My Tool "}), Product, "My Tool"},
        ScriptRow{"KeyInMixedCase", ScriptText({"Product Name=Tool"}), Product, "Tool"},
        ScriptRow{"OnlyTheFirstEqualsSplits", ScriptText({"PRODUCT DESCRIPTION=a=b"}), Description, "a=b"},
        ScriptRow{"LaterLineReplaces", ScriptText({"PRODUCT NAME=One", "PRODUCT NAME=Two"}), Product, "Two"},
        ScriptRow{"UnknownKeysIgnored", ScriptText({"PRODUCT NAME=P", "COLOUR=red", "just text"}), Product,
                  "P"},
        ScriptRow{"KeyWithoutEqualsIsNoKey", ScriptText({"PRODUCT NAME=P", "PRODUCT NAME"}), Product, "P"},
        ScriptRow{"LineEndsLfOnly", "PRODUCT NAME=P\nEXE NAME=e\n", Product, "P"},
        ScriptRow{"ListEntryKindUpperCased",
                  ScriptText({"<FILE LIST>", "local = Vollmark.exe", "<END FILE LIST>"}), Files,
                  "LOCAL:Vollmark.exe"},
        ScriptRow{
            "ListInFileOrder",
            ScriptText({"<FILE LIST>", "LOCAL=b", "SYSTEM=a.dll", "START=c", "DOC=d", "<END FILE LIST>"}),
            Files, "LOCAL:b|SYSTEM:a.dll|START:c|DOC:d"},
        ScriptRow{"MarkerWithLeadingBlankOpensNothing", ScriptText({" <FILE LIST>", "LOCAL=a"}), Files, ""},
        ScriptRow{"MarkerInLowerCaseOpensNothing", ScriptText({"<file list>", "LOCAL=a"}), Files, ""},
        ScriptRow{"EndMarkerWithBlanksCloses",
                  ScriptText({"<FILE LIST>", "LOCAL=a", "  <END FILE LIST>  ", "LOCAL=b"}), Files, "LOCAL:a"},
        ScriptRow{"EndMarkerInLowerCaseDoesNotClose",
                  ScriptText({"<FILE LIST>", "LOCAL=a", "<end file list>", "LOCAL=b"}), Files,
                  "LOCAL:a|LOCAL:b"},
        ScriptRow{"ListRunsToTheEndOfFile", ScriptText({"<FILE LIST>", "LOCAL=a", "LOCAL=b"}), Files,
                  "LOCAL:a|LOCAL:b"},
        ScriptRow{"KeysAfterTheList",
                  ScriptText({"<FILE LIST>", "LOCAL=a", "<END FILE LIST>", "PRODUCT NAME=P"}), Product, "P"},
        ScriptRow{"ListLinesAreNotKeys", ScriptText({"<FILE LIST>", "PRODUCT NAME=x", "<END FILE LIST>"}),
                  Product, ""},
        ScriptRow{"BlankListLinesSkipped",
                  ScriptText({"<FILE LIST>", "LOCAL=a", "", "LOCAL=b", "<END FILE LIST>"}), Files,
                  "LOCAL:a|LOCAL:b"},
        ScriptRow{"SecondListReplacesFirst",
                  ScriptText({"<FILE LIST>", "LOCAL=a", "<END FILE LIST>", "<FILE LIST>", "START=b",
                              "<END FILE LIST>"}),
                  Files, "START:b"},
        ScriptRow{
            "TwoAdditionsInOrder",
            ScriptText({"ADD REGISTRY=HKCU|Software\\A|Name|1", "ADD REGISTRY=HKLM|Software\\B|*|two|extra"}),
            Additions, "HKCU,Software\\A,Name,1|HKLM,Software\\B,*,two"},
        ScriptRow{"AdditionsWithTooFewFieldsOrUnknownHiveLeftOut",
                  ScriptText({"ADD REGISTRY=HKCU|Software\\A|Name", "ADD REGISTRY=HKEY|Software\\A|N|d",
                              "ADD REGISTRY=hkcu|Software\\A|N|d", "ADD REGISTRY=HKU|S|N|d"}),
                  Additions, "HKU,S,N,d"}),
    [](const auto& info) { return std::string(info.param.name); });

struct SpaceRow {
    // The raw text after the equals sign, which need not be a number.
    const char* value;
    const char* text;
};

class SpaceTexts : public ::testing::TestWithParam<SpaceRow> {};

// Units are decimal and a tie goes to the even digit: 12345000000 is 12.345 GB and gives 12.34GB,
// while 12355000000 is 12.355 GB and gives 12.36GB.
TEST_P(SpaceTexts, RoundedHalfToEvenWithoutTrailingZeros)
{
    const SpaceRow& row = GetParam();
    // The joined line is a temporary that lives until the end of this whole statement, so the
    // pointer from constData() stays valid while the script is built and parsed.
    const SetupScript s =
        ParseSetupScript(ScriptText({(QByteArray("REQUIRED SPACE ON C:=") + row.value).constData()}));
    EXPECT_EQ(s.requiredSpaceCText, QString::fromLatin1(row.text)) << row.value;
    // With no other space key in the script, the total must equal the one value given. The rows
    // have no names of their own, so a failure prints the value.
    EXPECT_EQ(s.totalRequiredSpaceText, QString::fromLatin1(row.text)) << row.value;
}

// GB starts above 1000000000, not at it: that value stays 1000MB, and one byte more gives 1GB. The
// unit is chosen before rounding, so 999999999, which is 999.999999 MB, becomes 1000MB. Blanks
// between digits and words after them do no harm, but commas do not group digits: "1,500,000,000"
// gives 0MB. A key with an empty value gives "0MB", unlike a missing key, whose text stays empty.
INSTANTIATE_TEST_SUITE_P(Rows, SpaceTexts,
                         ::testing::Values(SpaceRow{"not a number", "0MB"}, SpaceRow{"", "0MB"},
                                           SpaceRow{"1500000000", "1.5GB"}, SpaceRow{"1000000000", "1000MB"},
                                           SpaceRow{"1000000001", "1GB"}, SpaceRow{"2345678", "2.35MB"},
                                           SpaceRow{"2 345 678", "2.35MB"},
                                           SpaceRow{"2345678 bytes", "2.35MB"},
                                           SpaceRow{"12345000000", "12.34GB"},
                                           SpaceRow{"12355000000", "12.36GB"}, SpaceRow{"125000", "0.12MB"},
                                           SpaceRow{"135000", "0.14MB"}, SpaceRow{"999999999", "1000MB"},
                                           SpaceRow{"1,500,000,000", "0MB"}, SpaceRow{"2500000", "2.5MB"}));

TEST(SetupScript, SpaceTextsEachAndTheirTotal)
{
    const SetupScript s = ParseSetupScript(
        ScriptText({"REQUIRED SPACE ON C:=600000000", "REQUIRED SPACE ON LOCAL:=900000000"}));
    EXPECT_DOUBLE_EQ(s.requiredSpaceC, 600000000.0);
    EXPECT_DOUBLE_EQ(s.requiredSpaceLocal, 900000000.0);
    EXPECT_EQ(s.requiredSpaceCText, "600MB");
    EXPECT_EQ(s.requiredSpaceLocalText, "900MB");
    // The total is formatted from the summed numbers and picks its own unit: 600000000 + 900000000
    // is 1500000000, past the GB limit although both parts are shown in MB.
    EXPECT_EQ(s.totalRequiredSpaceText, "1.5GB");

    // A missing key counts as 0 and leaves its own text empty.
    const SetupScript local = ParseSetupScript(ScriptText({"REQUIRED SPACE ON LOCAL:=2345678"}));
    EXPECT_TRUE(local.requiredSpaceCText.isEmpty());
    EXPECT_EQ(local.totalRequiredSpaceText, "2.35MB");
}

TEST(SetupScript, FixedPartsAndMachineFacts)
{
    // Even an empty script gives the installation types and the system folder, since neither comes
    // from a key.
    const SetupScript s = ParseSetupScript(QByteArray());
    EXPECT_EQ(s.installationTypes, QStringList({"Auto-Installation", "Userdefined Installation",
                                                "Installation for Advanced Users"}));
    EXPECT_EQ(s.systemFolder, platform::SystemFolder());
    EXPECT_TRUE(s.systemFolder.endsWith('/'));
    EXPECT_TRUE(s.productName.isEmpty());
}

// Reading from the setup folder, with the registry for recorded folders.
class SetupScriptFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here ends SetUp and skips the test body, but TearDown still runs.
        ASSERT_TRUE(dir.isValid());
        // A folder recorded under this product would replace the script's default directory, so a
        // leftover entry would change what the tests below read.
        FullRegistry::DeleteRegEntry(FullRegistry::HKEY_LOCAL_MACHINE, "Software\\Tarnwell\\ScriptTool", "");
    }
    void TearDown() override
    {
        FullRegistry::DeleteRegEntry(FullRegistry::HKEY_LOCAL_MACHINE, "Software\\Tarnwell\\ScriptTool", "");
    }
    // GoogleTest builds a new fixture object for each test, so every test starts with an empty
    // folder, which is deleted with its contents afterwards.
    QTemporaryDir dir;
};

TEST_F(SetupScriptFile, MissingFileIsReported)
{
    const SetupScript s = ReadSetupScript(dir.path());
    EXPECT_FALSE(s.found);
    // The machine facts are filled in even when no script was found, so `found` is the field to
    // test, not whether the result looks empty.
    EXPECT_FALSE(s.systemFolder.isEmpty());
    EXPECT_EQ(SetupScriptText::MissingTitle, "Tarnwell Installation Wizard");
    EXPECT_EQ(
        SetupScriptText::MissingMessage,
        "The Installation Wizard cannot find the 'Setup.dat' file. Please locate it and place it in the "
        "same folder as 'Setup'.");
    // A folder of that name is no script.
    QDir(dir.path()).mkdir("Setup.dat");
    EXPECT_FALSE(ReadSetupScript(dir.path()).found);
}

TEST_F(SetupScriptFile, EveryKeyFromTheFile)
{
    ASSERT_TRUE(setuptest::WriteFile(
        dir.filePath("Setup.dat"),
        ScriptText({"PRODUCT NAME=ScriptTool", "EXE NAME=tool", "HELP FILE NAME=tool.htm",
                    "HELP FILE DIRECTORY=/help", "APPLICATION VERSION=2.1",
                    "PRODUCT DESCRIPTION=Does things.", "UNINSTALL CLOSE INSTRUCTIONS=Close it.",
                    "DEFAULT INSTALL DIRECTORY=~/.local/opt/ScriptTool", "<FILE LIST>", "LOCAL=tool",
                    "<END FILE LIST>"})));
    const SetupScript s = ReadSetupScript(dir.path());
    ASSERT_TRUE(s.found);
    EXPECT_EQ(s.productName, "ScriptTool");
    EXPECT_EQ(s.exeName, "tool");
    EXPECT_EQ(s.helpFileName, "tool.htm");
    EXPECT_EQ(s.helpFileDirectory, "/help");
    EXPECT_EQ(s.applicationVersion, "2.1");
    EXPECT_EQ(s.productDescription, "Does things.");
    EXPECT_EQ(s.uninstallCloseInstructions, "Close it.");
    // The "~" comes back as written: reading does not expand it to the home folder. This also
    // needs the cleared registry, as a recorded folder would take its place.
    EXPECT_EQ(s.defaultInstallDirectory, "~/.local/opt/ScriptTool");
    EXPECT_EQ(Files(s), "LOCAL:tool");
}

TEST_F(SetupScriptFile, RecordedFolderWinsOverTheScriptsDefault)
{
    const QByteArray script =
        ScriptText({"PRODUCT NAME=ScriptTool", "DEFAULT INSTALL DIRECTORY=/opt/default"});
    ASSERT_TRUE(setuptest::WriteFile(dir.filePath("Setup.dat"), script));
    // Read once before anything is recorded, to show that the script's own default applies. The
    // file then stays the same, so the registry value alone accounts for the different result of
    // the second read.
    EXPECT_EQ(ReadSetupScript(dir.path()).defaultInstallDirectory, "/opt/default");

    // The product name is part of this key, so it must match the script's PRODUCT NAME for the
    // folder to be found.
    ASSERT_TRUE(FullRegistry::SetRegValue(FullRegistry::HKEY_LOCAL_MACHINE,
                                          "Software\\Tarnwell\\ScriptTool\\Settings", "InstallDirectory",
                                          "/home/x/recorded"));
    EXPECT_EQ(ReadSetupScript(dir.path()).defaultInstallDirectory, "/home/x/recorded");

    // The product must be named first: looked up under the empty name, the
    // recorded folder is not found.
    EXPECT_EQ(
        ParseSetupScript(ScriptText({"DEFAULT INSTALL DIRECTORY=/opt/default", "PRODUCT NAME=ScriptTool"}))
            .defaultInstallDirectory,
        "/opt/default");
}

} // namespace
