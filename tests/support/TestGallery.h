#pragma once
// A photo gallery as static gallery generators write it, served by a
// TestSite: an index listing every album page, album pages of `perPage`
// photos with page links both ways (page 2 links back to page 1) and a link
// to the index, a slide page per photo (a medium-size picture, the link to
// the original, previous/next slides, its album page and the index), and the
// originals. Publish writes (or rewrites, after photos were added) every
// page, as the generator does when its owner runs it again.
#include "TestSite.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace testsupport {

class TestGallery {
public:
    TestGallery(TestSite& site, QList<int> photosPerAlbum, int perPage = 6)
        : m_Site(site), m_Photos(std::move(photosPerAlbum)), m_PerPage(perPage)
    {
    }

    void AddPhotos(int album, int count) { m_Photos[album] += count; }
    int Albums() const { return int(m_Photos.size()); }
    int Photos(int album) const { return m_Photos.at(album); }
    int PagesOf(int album) const { return qMax(1, (m_Photos.at(album) + m_PerPage - 1) / m_PerPage); }

    static QByteArray IndexPath() { return "/index.html"; }
    static QByteArray AlbumPage(int album, int page)
    {
        return "/a" + QByteArray::number(album) + "/page" + QByteArray::number(page) + ".html";
    }
    static QByteArray Slide(int album, int photo)
    {
        return "/a" + QByteArray::number(album) + "/slide" + QByteArray::number(photo) + ".html";
    }
    // The original's file name, and its path.
    static QByteArray OriginalName(int album, int photo)
    {
        return "photo" + QByteArray::number(album) + "_" + QByteArray::number(photo) + ".jpg";
    }
    static QByteArray Original(int album, int photo)
    {
        return "/a" + QByteArray::number(album) + "/orig/" + OriginalName(album, photo);
    }
    // Medium-size copies all start with "m_" (a crawl leaves them out by
    // an "Exclude Images Like" pattern).
    static QByteArray Medium(int album, int photo)
    {
        return "/a" + QByteArray::number(album) + "/med/m_" + OriginalName(album, photo);
    }

    // The pages a full walk of the gallery holds.
    int PageCount() const
    {
        int pages = 1;
        for (int a = 0; a < Albums(); ++a)
            pages += PagesOf(a) + Photos(a);
        return pages;
    }

    void Publish()
    {
        QByteArray index = Head("Galleries");
        for (int a = 0; a < Albums(); ++a) {
            index += "<h2>Album " + QByteArray::number(a) + "</h2>";
            for (int p = 1; p <= PagesOf(a); ++p)
                index += Link(AlbumPage(a, p), QByteArray::number(p));
            PublishAlbum(a);
        }
        m_Site.Page(QString::fromLatin1(IndexPath()), index + "</body></html>");
    }

private:
    static QByteArray Head(const QByteArray& title)
    {
        return "<html><head><title>" + title + "</title></head><body>\n";
    }
    static QByteArray Link(const QByteArray& path, const QByteArray& text)
    {
        return "<a href=\"" + path + "\">" + text + "</a>\n";
    }
    void PublishAlbum(int a)
    {
        const int pages = PagesOf(a);
        for (int p = 1; p <= pages; ++p) {
            QByteArray html = Head("Album " + QByteArray::number(a) + " page " + QByteArray::number(p));
            html += Link(IndexPath(), "Home");
            const int first = (p - 1) * m_PerPage;
            for (int i = first; i < qMin(first + m_PerPage, Photos(a)); ++i)
                html += Link(Slide(a, i), "Photo " + QByteArray::number(i));
            if (p > 1)
                html += Link(AlbumPage(a, p - 1), "Previous");
            for (int q = 1; q <= pages; ++q)
                html += Link(AlbumPage(a, q), QByteArray::number(q));
            if (p < pages)
                html += Link(AlbumPage(a, p + 1), "Next");
            m_Site.Page(QString::fromLatin1(AlbumPage(a, p)), html + "</body></html>");
        }
        for (int i = 0; i < Photos(a); ++i) {
            QByteArray html = Head("Photo " + QByteArray::number(i));
            html += Link(IndexPath(), "Home");
            html += Link(AlbumPage(a, i / m_PerPage + 1), "Album");
            if (i > 0)
                html += Link(Slide(a, i - 1), "Previous");
            if (i + 1 < Photos(a))
                html += Link(Slide(a, i + 1), "Next");
            html += "<img src=\"" + Medium(a, i) + "\">\n";
            html += Link(Original(a, i), "Full size");
            m_Site.Page(QString::fromLatin1(Slide(a, i)), html + "</body></html>");
            m_Site.File(QString::fromLatin1(Medium(a, i)), Jpeg("medium", a, i), "image/jpeg");
            m_Site.File(QString::fromLatin1(Original(a, i)), Jpeg("original", a, i), "image/jpeg");
        }
    }
    static QByteArray Jpeg(const QByteArray& kind, int album, int photo)
    {
        return "\xFF\xD8\xFF\xE0" + kind + "-" + QByteArray::number(album) + "-" + QByteArray::number(photo);
    }

    TestSite& m_Site;
    QList<int> m_Photos;
    int m_PerPage;
};

} // namespace testsupport
