#pragma once
// What the HTTP client tests share: a fetch that gathers the body, a body
// pattern that shows a byte out of place, and the check that every framing
// of an answer arrives whole over a kept connection, on plain or TLS sites.
#include "TestSite.h"
#include "app/crawl/net/HttpFetch.h"

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>

namespace fetchchecks {

struct Fetched {
    crawl::HttpFetch::Answer answer;
    QByteArray body;
};

inline Fetched Get(crawl::HttpFetch& client, const QString& address, const crawl::HttpHeaders& headers = {})
{
    Fetched fetched;
    fetched.answer = client.Get(QUrl(address), headers, [&](int, QByteArrayView piece) {
        fetched.body += piece.toByteArray();
        return true;
    });
    return fetched;
}

inline QByteArray Pattern(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((i * 131) >> 2);
    return bytes;
}

struct FramingCase {
    const char* label;
    testsupport::SiteResponse::Framing framing;
    qsizetype size;
    int chunkSize;
    int status;
    bool reusable; // the connection carries the next request
};

// Each case served at a path of its own and fetched twice on a fresh
// connection: the body comes through exactly, and a body read to its end
// leaves the connection ready for the next request. `more` adds checks of
// the caller's for the case's path.
inline void CheckFramings(crawl::HttpFetch& client, testsupport::TestSite& site,
                          std::initializer_list<FramingCase> cases,
                          const std::function<void(const QString& path)>& more = {})
{
    int index = 0;
    for (const FramingCase& c : cases) {
        SCOPED_TRACE(c.label);
        const QString path = QStringLiteral("/framed%1").arg(index++);
        testsupport::SiteResponse response;
        response.status = c.status;
        response.body = Pattern(c.size);
        response.framing = c.framing;
        response.chunkSize = c.chunkSize;
        site.Serve(path, response);
        client.CloseConnections();
        const int before = site.Connections();
        for (int round = 0; round < 2; ++round) {
            const Fetched fetched = Get(client, site.Url(path));
            EXPECT_EQ(fetched.answer.error, crawl::HttpFetch::Error::None)
                << fetched.answer.errorText.toStdString();
            EXPECT_EQ(fetched.answer.status, c.status);
            EXPECT_TRUE(fetched.body == response.body) << "got " << fetched.body.size() << " bytes";
        }
        EXPECT_EQ(site.Connections() - before, c.reusable ? 1 : 2);
        EXPECT_EQ(site.CountFor(path), 2);
        if (more)
            more(path);
    }
}

} // namespace fetchchecks
