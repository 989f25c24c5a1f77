#pragma once
// The main program's settings in the registry, under the settings root
// "Software\<company>\<product>" of the current user: the options, the four
// editable lists and the target folder. A stored list is a key with "Count"
// and values "0", "1", ...; a save never deletes entries beyond the new count.
#include "platform/System.h"

#include <QString>

namespace crawl {
class ListModel;
}

namespace basRegistrySettings {

// "Software\Tarnwell\Vollmark", built from the program's company and product names.
QString SettingsRoot();
QString ProductName();

inline constexpr int kDefaultSmallPictureSide = 100;
inline constexpr int kMaxSmallPictureSide = 10000;

// The check-mark options of the Options menu.
struct Options {
    bool imagesLastPage = false;
    bool runAtStartup = false;
    bool saveAlways = false;
    // "Fast Crawl (No Scripts)" ("FastCrawl"): the window's crawl loads pages
    // with the script-less host. Off unless stored "True", so pages built by
    // scripts are crawled whole unless the user chooses speed.
    bool fastCrawl = false;
    // "Crawl Every..." ("CrawlEvery"): hours between crawls started while the
    // program runs; 0 (Off, the default) or one of kCrawlEveryHours.
    int crawlEveryHours = 0;
    // "Delay Between Requests..." ("RequestDelay"): milliseconds between two
    // requests to one host; 0 (the default) as fast as the host answers.
    int requestDelayMs = 0;
    bool showPicturesWhileCrawling = false; // "Show Pictures While Crawling"
    bool skipFetchedPictures = false;       // "Skip Pictures Already Fetched"
    bool followViews = false;               // "Follow Views Within a Page" ("FollowViews")
    // "Skip Pictures Smaller Than..." ("SkipSmallPictures"): off unless
    // stored "True", so every picture is kept until the user chooses; the
    // limit ("SmallPictureWidth", "SmallPictureHeight", pixels) is kept while
    // it is off, for the next time it is turned on.
    bool skipSmallPictures = false;
    int smallPictureWidth = kDefaultSmallPictureSide;
    int smallPictureHeight = kDefaultSmallPictureSide;
    // "Follow https Links" ("FollowHttpsLinks"): on unless stored "False",
    // since most sites are served over https now.
    bool followHttps = true;
    // "Send Page Address With Pictures" ("SendPageAddressWithPictures"): on
    // unless stored "False", since picture hosts refuse requests without it.
    bool sendPageAddress = true;
};
inline constexpr int kMaxRequestDelayMs = 60000;
inline constexpr int kCrawlEveryHours[] = {1, 3, 6, 12, 24};

// The four lists the user edits on the Setup tab.
struct Lists {
    crawl::ListModel* parsePages = nullptr; // text, item data = link parses, check mark
    crawl::ListModel* addLikeLinks = nullptr;
    crawl::ListModel* exLikeLinks = nullptr;
    crawl::ListModel* exLikeImages = nullptr;
};

// The settings store as the program found it at its start. When it could not
// be used then, the program runs on default settings, and the saves below
// write nothing for the rest of the run: the store may become usable later
// in the run (a full volume freed), and those defaults must never replace
// what it holds. NoteStoreAtStart runs first in every start-up.
void NoteStoreAtStart();
// The store could not be used at start: saves are skipped.
bool StartedOnDefaults();
// Why it could not be used, with the volume's lack of room when that is the cause.
QString StartProblem();
// The user chose to store this run's settings after all (File > Save All
// Options, answered Yes): saves work again.
void AcceptRunSettings();
// The store's problem now, if any, with the cause a full volume adds.
QString DescribeStoreProblem();

// The stored target folder ("SavePath"), default `DefaultTargetFolder` of
// the running program, always ending with the separator.
QString LoadTargetFolder();
// The target folder when none is stored: the "Temp" folder of a program in a
// folder of its own; the user's pictures folder for a program installed with
// the system's programs, whose folders are not the user's to write, or by
// Setup, whose removal takes its folder away (the pictures folder is made
// when missing).
QString DefaultTargetFolder(const QString& programFolder);
// Writes "SavePath" (nothing in a run started on defaults).
void SaveTargetFolder(const QString& folder);
// `folder` cleaned, with the separator appended (the one rule for folder texts).
using platform::WithSeparator;
// Makes sure `folder` exists, asking Retry or Cancel while it cannot be
// created. False when the user chose Cancel: the program must end at once.
bool EnsureTargetFolder(const QString& folder);

Options LoadOptions();
// Appends the stored entries to the (emptied) lists.
void LoadLists(const Lists& lists);
// Writes the options and the four lists as one transaction, after one turn
// of the event loop (nothing in a run started on defaults). False when the
// store took none of it.
bool SaveSettings(const Options& options, const Lists& lists);

// What LoadSettings reads besides the lists.
struct Settings {
    QString targetFolder; // ends with the separator
    Options options;
};
// The target folder (made to exist, asking Retry or Cancel while it cannot
// be), the three options and the four lists, appended to the emptied lists.
// False when the user chose Cancel: the program must end at once.
bool LoadSettings(const Lists& lists, Settings& settings);

// The main window's place and size in twips and its state (0 normal,
// 2 maximised), under \Position.
struct WindowPosition {
    int Left = 3750;
    int Top = 3660;
    int Width = 10935;
    int Height = 8760;
    int State = 0;
    bool operator==(const WindowPosition&) const = default;
};
// The stored place, each missing or unreadable value taking its default.
WindowPosition LoadWindowPosition();
// Writes "State"; the place and size only when the state is normal, so a
// maximised window keeps the place it last had as a normal one.
void SaveWindowPosition(const WindowPosition& position);

} // namespace basRegistrySettings
