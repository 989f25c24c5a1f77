#include "RegistrySettings.h"

#include "DesktopIntegration.h"
#include "app/crawl/patterns/ListModel.h"
#include "platform/Prompt.h"
#include "platform/System.h"
#include "registry/FullRegistry.h"
#include "registry/RegistryStore.h"
#include "registry/VbNumber.h"

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>

#include <algorithm>

using crawl::ListModel;

using FullRegistry::GetRegValue;
using FullRegistry::HKEY_CURRENT_USER;
using FullRegistry::SetRegValue;

namespace basRegistrySettings {

namespace {

// What the store was at the start of this run.
bool s_StartedOnDefaults = false;
QString s_StartProblem;

QString Key(const char* sub)
{
    return SettingsRoot() + QLatin1String(sub);
}

QString BoolText(bool value)
{
    return value ? QStringLiteral("True") : QStringLiteral("False");
}

bool ReadBool(const QString& key, const char* name)
{
    return GetRegValue(HKEY_CURRENT_USER, key, QLatin1String(name), QStringLiteral("False"))
               .compare(QLatin1String("True"), Qt::CaseInsensitive) == 0;
}

// An option that is on unless the store says "False" (any letter case):
// a missing value, or one that is neither word, leaves it on.
bool ReadBoolOn(const QString& key, const char* name)
{
    return GetRegValue(HKEY_CURRENT_USER, key, QLatin1String(name), QStringLiteral("True"))
               .compare(QLatin1String("False"), Qt::CaseInsensitive) != 0;
}

// A stored whole number; hand-edited text reads as the number it begins
// with, and anything outside 0..32767 is held to that range.
int ReadCount(const QString& key, const QString& name, const QString& defaultText)
{
    const auto value =
        VbNumber::RoundToLong(VbNumber::Val(GetRegValue(HKEY_CURRENT_USER, key, name, defaultText)));
    return value ? qBound(0, int(*value), 32767) : 0;
}

void LoadPatternList(const char* sub, ListModel* list)
{
    const QString key = Key(sub);
    const int count = ReadCount(key, QStringLiteral("Count"), QStringLiteral("0"));
    for (int i = 0; i < count; ++i) {
        const QString text = GetRegValue(HKEY_CURRENT_USER, key, QString::number(i), QString());
        if (!text.isEmpty())
            list->AddItem(text);
    }
}

void SavePatternList(const char* sub, const ListModel* list)
{
    const QString key = Key(sub);
    SetRegValue(HKEY_CURRENT_USER, key, QStringLiteral("Count"), QString::number(list->ListCount()));
    for (int i = 0; i < list->ListCount(); ++i)
        SetRegValue(HKEY_CURRENT_USER, key, QString::number(i), list->Text(i));
}

} // namespace

QString DescribeStoreProblem()
{
    const QString problem = FullRegistry::StoreProblem();
    if (problem.isEmpty())
        return problem;
    // SQLite names a full volume only as an I/O error, or not at all when
    // it cannot make the shared-memory file its journal needs: say so.
    QString folder = QFileInfo(registry::RegistryStore::DefaultLocation()).absolutePath();
    while (!folder.isEmpty() && !QFileInfo(folder).isDir() && folder != QDir::rootPath())
        folder = QFileInfo(folder).absolutePath();
    const QStorageInfo volume(folder);
    if (volume.isValid() && volume.bytesAvailable() < 64 * 1024)
        return problem + QStringLiteral(" (the volume ") + QDir::toNativeSeparators(volume.rootPath()) +
               QStringLiteral(" that holds it is full)");
    return problem;
}

void NoteStoreAtStart()
{
    s_StartProblem = DescribeStoreProblem();
    s_StartedOnDefaults = !s_StartProblem.isEmpty();
}

bool StartedOnDefaults()
{
    return s_StartedOnDefaults;
}

QString StartProblem()
{
    return s_StartProblem;
}

void AcceptRunSettings()
{
    s_StartedOnDefaults = false;
}

QString ProductName()
{
    return QStringLiteral(VOLLMARK_PRODUCT);
}

QString SettingsRoot()
{
    return QStringLiteral("Software\\") + QStringLiteral(VOLLMARK_COMPANY) + QLatin1Char('\\') +
           ProductName();
}

QString DefaultTargetFolder(const QString& programFolder)
{
    // Installed with the system's programs, or by Setup, whose removal takes
    // the program's folder away (its uninstall log lies beside the program):
    // the pictures are the user's and go where the user keeps pictures.
    if (DesktopIntegration::InstalledInPrefix(programFolder) ||
        QFileInfo(WithSeparator(programFolder) + QStringLiteral("Uninstall.log")).isFile()) {
        // The pictures folder itself may not exist yet on a new account; it
        // is made as the desktop makes it, so that the one folder level the
        // start-up creates is the product's own.
        const QString folder = DesktopIntegration::PicturesSaveFolder();
        QDir().mkpath(QFileInfo(QDir::cleanPath(folder)).absolutePath());
        return folder;
    }
    return WithSeparator(programFolder) + QStringLiteral("Temp/");
}

QString LoadTargetFolder()
{
    return WithSeparator(GetRegValue(HKEY_CURRENT_USER, Key("\\Folder"), QStringLiteral("SavePath"),
                                     DefaultTargetFolder(platform::ProgramFolder())));
}

void SaveTargetFolder(const QString& folder)
{
    if (s_StartedOnDefaults)
        return;
    SetRegValue(HKEY_CURRENT_USER, Key("\\Folder"), QStringLiteral("SavePath"), folder);
}

bool EnsureTargetFolder(const QString& folder)
{
    return platform::MakeFolderOrAsk(folder,
                                     ProductName() + QStringLiteral(" was unable to create ") + folder,
                                     ProductName() + QStringLiteral(" Create Directory"));
}

Options LoadOptions()
{
    const QString key = Key("\\Settings");
    Options o;
    o.imagesLastPage = ReadBool(key, "ImagesLastPage");
    o.runAtStartup = ReadBool(key, "RunAtStartup");
    o.saveAlways = ReadBool(key, "SaveAlways");
    o.fastCrawl = ReadBool(key, "FastCrawl");
    // Anything but one of the offered intervals (a hand-edited store) is Off.
    const int hours =
        GetRegValue(HKEY_CURRENT_USER, key, QStringLiteral("CrawlEvery"), QStringLiteral("0")).toInt();
    for (int offered : kCrawlEveryHours)
        if (hours == offered)
            o.crawlEveryHours = hours;
    const int delay =
        GetRegValue(HKEY_CURRENT_USER, key, QStringLiteral("RequestDelay"), QStringLiteral("0")).toInt();
    o.requestDelayMs = std::clamp(delay, 0, kMaxRequestDelayMs);
    o.showPicturesWhileCrawling = ReadBool(key, "ShowPicturesWhileCrawling");
    o.skipFetchedPictures = ReadBool(key, "SkipFetchedPictures");
    o.followViews = ReadBool(key, "FollowViews");
    o.skipSmallPictures = ReadBool(key, "SkipSmallPictures");
    // A side outside the offered range (a hand-edited store) takes the default.
    const auto side = [&key](const char* name) {
        bool ok = false;
        const int value = GetRegValue(HKEY_CURRENT_USER, key, QLatin1String(name), QString()).toInt(&ok);
        return ok && value >= 1 && value <= kMaxSmallPictureSide ? value : kDefaultSmallPictureSide;
    };
    o.smallPictureWidth = side("SmallPictureWidth");
    o.smallPictureHeight = side("SmallPictureHeight");
    o.followHttps = ReadBoolOn(key, "FollowHttpsLinks");
    o.sendPageAddress = ReadBoolOn(key, "SendPageAddressWithPictures");
    return o;
}

void LoadLists(const Lists& lists)
{
    const QString key = Key("\\Settings\\Parse");
    const int count = ReadCount(key, QStringLiteral("Count"), QStringLiteral("0"));
    for (int i = 0; i < count; ++i) {
        const QString entry = GetRegValue(HKEY_CURRENT_USER, key, QString::number(i), QString());
        if (entry.isEmpty())
            continue;
        // The last character is the check digit; the rest is the page.
        const int depth = ReadCount(key, QString::number(i) + QStringLiteral("Data"), QStringLiteral("1"));
        lists.parsePages->AddItem(entry.left(entry.size() - 1), depth, entry.endsWith(QLatin1Char('1')));
    }
    LoadPatternList("\\Settings\\AddLikeLinks", lists.addLikeLinks);
    LoadPatternList("\\Settings\\ExLikeLinks", lists.exLikeLinks);
    LoadPatternList("\\Settings\\ExLikeImages", lists.exLikeImages);
}

bool SaveSettings(const Options& options, const Lists& lists)
{
    if (s_StartedOnDefaults)
        return true;
    // The window gets its turn before the store is locked, not between the
    // entries: the options and lists are written as one transaction, so
    // another program never reads a count without its entries, a program
    // that dies halfway leaves the last complete settings, and a crawl that
    // saves at every parse page pays one commit rather than one per entry.
    platform::YieldToEventLoop();
    return FullRegistry::WriteTogether([&] {
        const QString settings = Key("\\Settings");
        SetRegValue(HKEY_CURRENT_USER, settings, QStringLiteral("ImagesLastPage"),
                    BoolText(options.imagesLastPage));
        SetRegValue(HKEY_CURRENT_USER, settings, QStringLiteral("RunAtStartup"),
                    BoolText(options.runAtStartup));
        SetRegValue(HKEY_CURRENT_USER, settings, QStringLiteral("SaveAlways"), BoolText(options.saveAlways));
        SetRegValue(HKEY_CURRENT_USER, settings, QStringLiteral("FastCrawl"), BoolText(options.fastCrawl));
        SetRegValue(HKEY_CURRENT_USER, settings, QStringLiteral("CrawlEvery"),
                    QString::number(options.crawlEveryHours));
        SetRegValue(HKEY_CURRENT_USER, settings, QStringLiteral("RequestDelay"),
                    QString::number(options.requestDelayMs));
        SetRegValue(HKEY_CURRENT_USER, settings, QStringLiteral("ShowPicturesWhileCrawling"),
                    BoolText(options.showPicturesWhileCrawling));
        SetRegValue(HKEY_CURRENT_USER, settings, QStringLiteral("SkipFetchedPictures"),
                    BoolText(options.skipFetchedPictures));
        SetRegValue(HKEY_CURRENT_USER, settings, QStringLiteral("FollowViews"),
                    BoolText(options.followViews));
        SetRegValue(HKEY_CURRENT_USER, settings, QStringLiteral("SkipSmallPictures"),
                    BoolText(options.skipSmallPictures));
        SetRegValue(HKEY_CURRENT_USER, settings, QStringLiteral("SmallPictureWidth"),
                    QString::number(options.smallPictureWidth));
        SetRegValue(HKEY_CURRENT_USER, settings, QStringLiteral("SmallPictureHeight"),
                    QString::number(options.smallPictureHeight));
        SetRegValue(HKEY_CURRENT_USER, settings, QStringLiteral("FollowHttpsLinks"),
                    BoolText(options.followHttps));
        SetRegValue(HKEY_CURRENT_USER, settings, QStringLiteral("SendPageAddressWithPictures"),
                    BoolText(options.sendPageAddress));

        const QString parse = Key("\\Settings\\Parse");
        const ListModel* pages = lists.parsePages;
        SetRegValue(HKEY_CURRENT_USER, parse, QStringLiteral("Count"), QString::number(pages->ListCount()));
        for (int i = 0; i < pages->ListCount(); ++i) {
            SetRegValue(HKEY_CURRENT_USER, parse, QString::number(i),
                        pages->Text(i) + (pages->Checked(i) ? QLatin1Char('1') : QLatin1Char('0')));
            SetRegValue(HKEY_CURRENT_USER, parse, QString::number(i) + QStringLiteral("Data"),
                        QString::number(pages->ItemData(i)));
        }
        SavePatternList("\\Settings\\AddLikeLinks", lists.addLikeLinks);
        SavePatternList("\\Settings\\ExLikeLinks", lists.exLikeLinks);
        SavePatternList("\\Settings\\ExLikeImages", lists.exLikeImages);
        // A write that failed fails the whole transaction.
        return true;
    });
}

bool LoadSettings(const Lists& lists, Settings& settings)
{
    settings.targetFolder = LoadTargetFolder();
    SaveTargetFolder(settings.targetFolder);
    if (!EnsureTargetFolder(settings.targetFolder))
        return false;
    settings.options = LoadOptions();
    LoadLists(lists);
    return true;
}

namespace {

// A stored place or size: the number the text begins with; a text that is
// no number at all, or lies outside 16-bit twips, gives the default.
int ReadTwips(const QString& key, const char* name, int defaultValue)
{
    const QString text = GetRegValue(HKEY_CURRENT_USER, key, QLatin1String(name), QString()).trimmed();
    if (text.isEmpty() || !(text[0].isDigit() || QStringLiteral("+-.").contains(text[0])))
        return defaultValue;
    const auto value = VbNumber::RoundToLong(VbNumber::Val(text));
    if (!value || *value < -32768 * 20 || *value > 32767 * 20)
        return defaultValue;
    return int(*value);
}

} // namespace

WindowPosition LoadWindowPosition()
{
    const QString key = Key("\\Position");
    WindowPosition p;
    p.Width = ReadTwips(key, "Width", p.Width);
    p.Height = ReadTwips(key, "Height", p.Height);
    p.Left = ReadTwips(key, "Left", p.Left);
    p.Top = ReadTwips(key, "Top", p.Top);
    p.State = ReadTwips(key, "State", p.State);
    return p;
}

void SaveWindowPosition(const WindowPosition& position)
{
    if (s_StartedOnDefaults)
        return;
    const QString key = Key("\\Position");
    SetRegValue(HKEY_CURRENT_USER, key, QStringLiteral("State"), QString::number(position.State));
    if (position.State != 0)
        return;
    SetRegValue(HKEY_CURRENT_USER, key, QStringLiteral("Left"), QString::number(position.Left));
    SetRegValue(HKEY_CURRENT_USER, key, QStringLiteral("Top"), QString::number(position.Top));
    SetRegValue(HKEY_CURRENT_USER, key, QStringLiteral("Width"), QString::number(position.Width));
    SetRegValue(HKEY_CURRENT_USER, key, QStringLiteral("Height"), QString::number(position.Height));
}

} // namespace basRegistrySettings
