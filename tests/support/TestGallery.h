#pragma once
// A photo gallery as static gallery generators write it, served by a
// TestSite: an index listing every album page, album pages of `perPage`
// photos with page links both ways (page 2 links back to page 1) and a link
// to the index, a slide page per photo (a medium-size picture, the link to
// the original, previous/next slides, its album page and the index), and the
// originals. Publish writes (or rewrites, after photos were added) every
// page, as the generator does when its owner runs it again. With validators
// on, the server gives every answer an ETag and a Last-Modified that change
// only when the file's bytes do, and answers a conditional request for an
// unchanged file with 304.
#include "TestSite.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QHash>
#include <QList>
#include <QString>

#include <memory>

namespace testsupport {

class TestGallery {
public:
    TestGallery(TestSite& site, QList<int> photosPerAlbum, int perPage = 6)
        : m_Site(site), m_Photos(std::move(photosPerAlbum)), m_PerPage(perPage)
    {
    }

    void AddPhotos(int album, int count) { m_Photos[album] += count; }
    void SetValidators(bool on) { m_Validators = on; }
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
        Serve(IndexPath(), index + "</body></html>");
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
            Serve(AlbumPage(a, p), html + "</body></html>");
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
            Serve(Slide(a, i), html + "</body></html>");
            Serve(Medium(a, i), Jpeg("medium", a, i), "image/jpeg");
            Serve(Original(a, i), Jpeg("original", a, i), "image/jpeg");
        }
    }
    struct Version {
        QByteArray body;
        QByteArray etag;
        QByteArray lastModified;
    };
    void Serve(const QByteArray& path, const QByteArray& body,
               const QByteArray& type = "text/html; charset=utf-8")
    {
        const QString target = QString::fromLatin1(path);
        if (!m_Validators) {
            if (type.startsWith("text/html"))
                m_Site.Page(target, body);
            else
                m_Site.File(target, body, type);
            return;
        }
        Version& version = (*m_Versions)[target];
        if (version.body != body || version.etag.isEmpty()) {
            ++m_Changes;
            version.body = body;
            version.etag =
                '"' + QCryptographicHash::hash(body, QCryptographicHash::Sha1).toHex().left(16) + '"';
            version.lastModified = "Wed, 30 Dec 2026 " +
                                   QByteArray::number(10 + m_Changes / 3600).rightJustified(2, '0') + ":" +
                                   QByteArray::number(m_Changes / 60 % 60).rightJustified(2, '0') + ":" +
                                   QByteArray::number(m_Changes % 60).rightJustified(2, '0') + " GMT";
        }
        m_Site.Handle(target, [versions = m_Versions, target, type](const SiteRequest& request) {
            const Version& now = versions->value(target);
            SiteResponse answer;
            answer.contentType = type;
            answer.headers = {{"ETag", now.etag}, {"Last-Modified", now.lastModified}};
            const bool unchanged = request.HasHeader("If-None-Match")
                                       ? request.Header("If-None-Match") == now.etag
                                       : request.HasHeader("If-Modified-Since") &&
                                             request.Header("If-Modified-Since") == now.lastModified;
            if (unchanged) {
                answer.status = 304;
                return answer;
            }
            answer.body = now.body;
            return answer;
        });
    }
    static QByteArray Jpeg(const QByteArray& kind, int album, int photo)
    {
        return "\xFF\xD8\xFF\xE0" + kind + "-" + QByteArray::number(album) + "-" + QByteArray::number(photo);
    }

    TestSite& m_Site;
    QList<int> m_Photos;
    int m_PerPage;
    bool m_Validators = false;
    int m_Changes = 0;
    std::shared_ptr<QHash<QString, Version>> m_Versions = std::make_shared<QHash<QString, Version>>();
};

} // namespace testsupport
