// The tarnwell-reg command, run as a user would run it.
#include "RegistryFixture.h"
#include "registry/FullRegistry.h"

#include <QCryptographicHash>
#include <QFile>
#include <QProcess>

namespace {

struct RegRun {
    int code = -1;
    QString out;
    QString err;
};

RegRun Reg(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral(TARNWELL_REG), args);
    RegRun r;
    if (!p.waitForFinished(30000))
        return r;
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
    r.err = QString::fromLocal8Bit(p.readAllStandardError());
    return r;
}

const QString kSettings = QStringLiteral("HKCU\\Software\\Tarnwell\\Vollmark\\Settings");

} // namespace

class TarnwellRegTest : public RegistryFixture {};

struct CliCase {
    QStringList args;
    int code;
    const char* out; // exact standard output
};

TEST_F(TarnwellRegTest, QuerySetAndDelete)
{
    const CliCase steps[] = {
        {{"query", kSettings}, 1, ""},
        {{"set", kSettings, "SavePath", "/home/u/Pictures/"}, 0, ""},
        {{"set", kSettings, "Count", "12.5", "--dword"}, 0, ""},
        {{"set", kSettings, "*", "default text"}, 0, ""},
        {{"set", kSettings + "\\Menus\\0", "Caption", "x"}, 0, ""},
        {{"query", kSettings},
         0,
         "SavePath\tREG_SZ\t/home/u/Pictures/\nCount\tREG_DWORD\t12\n*\tREG_SZ\tdefault text\n"
         "HKCU\\Software\\Tarnwell\\Vollmark\\Settings\\Menus\n"},
        {{"query", kSettings, "savepath"}, 0, "SavePath\tREG_SZ\t/home/u/Pictures/\n"},
        {{"query", kSettings, "*"}, 0, "*\tREG_SZ\tdefault text\n"},
        {{"query", kSettings, "Missing"}, 1, ""},
        {{"query", "HKEY_CURRENT_USER\\software\\tarnwell\\vollmark\\settings\\menus\\0"},
         0,
         "Caption\tREG_SZ\tx\n"},
        {{"delete", kSettings, "Count"}, 0, ""},
        {{"delete", kSettings, "Count"}, 1, ""},
        {{"delete", kSettings + "\\Menus"}, 0, ""},
        {{"query", kSettings + "\\Menus"}, 1, ""},
        {{"delete", "HKCU\\Software"}, 1, ""},
        {{"query", "HKXX\\Software"}, 2, ""},
        {{"frobnicate", kSettings}, 2, ""},
        {{"set", kSettings, "OnlyName"}, 2, ""},
        {{}, 2, ""},
    };
    for (const CliCase& s : steps) {
        SCOPED_TRACE(s.args.join(QLatin1Char(' ')).toStdString());
        const RegRun r = Reg(s.args);
        EXPECT_EQ(r.code, s.code) << r.err.toStdString();
        EXPECT_EQ(r.out, QString::fromUtf8(s.out));
        if (s.code != 0) {
            EXPECT_FALSE(r.err.isEmpty());
        }
    }
    // The first-level guard speaks through the tool too.
    const RegRun guard = Reg({QStringLiteral("delete"), QStringLiteral("HKCU\\Software")});
    EXPECT_TRUE(guard.err.contains(QLatin1String("Carefull You don't want to delete that!")));
    EXPECT_EQ(FullRegistry::GetRegValue(FullRegistry::HKEY_CURRENT_USER,
                                        QStringLiteral("Software\\Tarnwell\\Vollmark\\Settings"),
                                        QStringLiteral("SavePath"), QString()),
              QStringLiteral("/home/u/Pictures/"));
}

TEST_F(TarnwellRegTest, ExportReadsBackThroughImport)
{
    using namespace FullRegistry;
    const QString root = QStringLiteral("Software\\Tarnwell\\Vollmark");
    ASSERT_TRUE(SetRegValue(HKEY_CURRENT_USER, root + QStringLiteral("\\Settings"),
                            QStringLiteral("Quote \"me\""), QStringLiteral("back\\slash \"q\" tab\there")));
    ASSERT_TRUE(SetRegValue(HKEY_CURRENT_USER, root + QStringLiteral("\\Settings"), QStringLiteral("Empty"),
                            QString()));
    ASSERT_TRUE(SetRegValue(HKEY_CURRENT_USER, root + QStringLiteral("\\Settings"), QStringLiteral("N"),
                            QStringLiteral("-7"), true));
    ASSERT_TRUE(SetRegValue(HKEY_CURRENT_USER, root + QStringLiteral("\\Settings"), QStringLiteral("*"),
                            QStringLiteral("\xc3\xa4\xc3\xb6")));
    ASSERT_TRUE(SetRegValue(HKEY_CURRENT_USER, root + QStringLiteral("\\Parse\\Inner"), QStringLiteral("0"),
                            QStringLiteral("http://x/")));
    const RegRun exported = Reg({QStringLiteral("export"), QStringLiteral("HKCU\\") + root});
    ASSERT_EQ(exported.code, 0) << exported.err.toStdString();

    // Into a fresh registry.
    const QString file = m_Folder + QStringLiteral("/export.txt");
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(exported.out.toLocal8Bit());
    }
    qputenv("TARNWELL_REGISTRY", (m_Folder + QStringLiteral("/second.db")).toLocal8Bit());
    const RegRun imported = Reg({QStringLiteral("import"), file});
    ASSERT_EQ(imported.code, 0) << imported.err.toStdString();
    const RegRun again = Reg({QStringLiteral("export"), QStringLiteral("HKCU\\") + root});
    EXPECT_EQ(again.out, exported.out);
    EXPECT_EQ(GetRegValue(HKEY_CURRENT_USER, root + QStringLiteral("\\Settings"),
                          QStringLiteral("Quote \"me\""), QString()),
              QStringLiteral("back\\slash \"q\" tab\there"));
    EXPECT_EQ(
        GetRegValue(HKEY_CURRENT_USER, root + QStringLiteral("\\Settings"), QStringLiteral("N"), QString()),
        QStringLiteral("-7"));
    EXPECT_EQ(GetRegValue(HKEY_CURRENT_USER, root + QStringLiteral("\\Settings"), QStringLiteral("Empty"),
                          QStringLiteral("dflt")),
              QStringLiteral("dflt"));
}

TEST_F(TarnwellRegTest, ABrokenImportWritesNothing)
{
    const QString file = m_Folder + QStringLiteral("/broken.txt");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("Tarnwell Registry Export 1\r\n\r\n[HKEY_CURRENT_USER\\Software\\T]\r\n\"Good\"=\"1\"\r\n"
            "\"Bad\"=dword:12\r\n");
    f.close();
    const RegRun r = Reg({QStringLiteral("import"), file});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains(QLatin1String("line 5"))) << r.err.toStdString();
    EXPECT_EQ(FullRegistry::GetRegValue(FullRegistry::HKEY_CURRENT_USER, QStringLiteral("Software\\T"),
                                        QStringLiteral("Good"), QStringLiteral("none")),
              QStringLiteral("none"));
}

TEST_F(TarnwellRegTest, AnUnusableFileIsReportedInOneLineAndLeftAlone)
{
    {
        QFile f(m_Path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("garbage garbage garbage");
    }
    for (const QStringList& args : {QStringList{"query", kSettings}, QStringList{"set", kSettings, "a", "b"},
                                    QStringList{"delete", kSettings, "a"}}) {
        const RegRun r = Reg(args);
        EXPECT_EQ(r.code, 3);
        EXPECT_EQ(r.err.count(QLatin1Char('\n')), 1) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QLatin1String("is not a registry database")));
    }
    QFile f(m_Path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("garbage garbage garbage"));
}
