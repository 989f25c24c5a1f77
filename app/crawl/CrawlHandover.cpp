/*
 * Both ends of a conversation held in single lines of text over a local socket. On the holder's
 * side a request line is parsed, then either Refuse ends the talk or Begin ties the signals of the
 * crawl to Send; once CrawlOver is out, Finish sends the totals and hangs up. The asker's side
 * writes its request when constructed and turns each known line it reads into a signal. Flags on
 * both sides tell a hang-up that ends the talk from one that cuts it short.
 */
#include "app/crawl/CrawlHandover.h"

#include "app/crawl/CrawlSession.h"
#include "app/crawl/browser/BrowserHost.h"

#include <QLocalSocket>
#include <QTimer>

using library::TreeListFile;
using linkhistory::OldLinks;

namespace crawl {

namespace {

// One line of text: its line ends become spaces.
QByteArray OneLine(const QString& text)
{
    // The reader takes a message up to its line end, so a line end inside a text would cut it in
    // two.
    QByteArray bytes = text.toUtf8();
    bytes.replace('\n', ' ').replace('\r', ' ');
    return bytes;
}

// "word rest": the word, and the rest after one space.
std::pair<QByteArray, QByteArray> Split(const QByteArray& line)
{
    const qsizetype space = line.indexOf(' ');
    if (space < 0)
        return {line, QByteArray()};
    return {line.left(space), line.mid(space + 1)};
}

constexpr int kMaxLine = 64 * 1024;

} // namespace

QByteArray CrawlHandover::RequestLine(const Request& request)
{
    // The folder goes last because ParseRequest takes everything after the host word as the
    // folder, spaces included.
    return "crawl " + QByteArray(request.withBrowser ? "browser " : "static ") + OneLine(request.folder) +
           '\n';
}

std::optional<CrawlHandover::Request> CrawlHandover::ParseRequest(const QByteArray& line)
{
    // The line must come without its line end, which would otherwise become part of the folder.
    // "crawl static /my pictures" gives "crawl", then "static", then "/my pictures".
    const auto [word, rest] = Split(line);
    if (word != "crawl")
        return std::nullopt;
    const auto [host, folder] = Split(rest);
    if ((host != "static" && host != "browser") || folder.isEmpty())
        return std::nullopt;
    return Request{host == "browser", QString::fromUtf8(folder)};
}

CrawlHandover::CrawlHandover(QLocalSocket* peer, QObject* parent) : QObject(parent), m_Peer(peer)
{
    connect(peer, &QLocalSocket::readyRead, this, &CrawlHandover::Read);
    // A lost asker counts as a wish to stop only between Begin and the end of the crawl. Finish
    // sets m_Over before it hangs up, and Refuse comes without Begin, so neither raises the signal
    // by its own disconnect.
    connect(peer, &QLocalSocket::disconnected, this, [this] {
        if (m_Begun && !m_Over)
            Q_EMIT StopRequested();
    });
}

CrawlHandover::~CrawlHandover()
{
    if (m_Peer)
        m_Peer->disconnectFromServer();
}

void CrawlHandover::Send(const QByteArray& word, const QString& text)
{
    // Once the asker is gone messages are dropped, so the handlers tied in Begin need no check of
    // their own.
    if (!m_Peer || m_Peer->state() != QLocalSocket::ConnectedState)
        return;
    // A null text sends the bare word, as for "started"; an empty but not null text still gets the
    // space after the word.
    m_Peer->write(text.isNull() ? word + '\n' : word + ' ' + OneLine(text) + '\n');
}

void CrawlHandover::Read()
{
    // One readyRead can bring several lines or a part of one; a part stays in the socket until its
    // end arrives.
    while (m_Peer && m_Peer->canReadLine()) {
        // The read stands first in the condition so that a line is taken off the socket even when
        // it is ignored; otherwise the loop would not get past it.
        if (m_Peer->readLine(kMaxLine).trimmed() == "stop" && m_Begun && !m_Over)
            Q_EMIT StopRequested();
    }
}

void CrawlHandover::Refuse(const QByteArray& word, const QString& text)
{
    Send(word, text);
    m_Finished = true;
    if (m_Peer)
        m_Peer->disconnectFromServer();
    deleteLater();
}

void CrawlHandover::Begin(CrawlSession& session)
{
    // From here on "stop" and a disconnect are passed on as StopRequested.
    m_Begun = true;
    Send("started");
    CrawlEngine& engine = *session.engine;
    // The count is read anew for each message, so it is the queue's length at that moment: with 12
    // pages waiting a status goes out as "status 12 text".
    const auto queued = [&engine] {
        return QString::number(engine.colPendingPages.Count()) + QLatin1Char(' ');
    };
    const auto status = [this, queued](const QString& text) { Send("status", queued() + text); };
    connect(&engine, &CrawlEngine::ProgramStatusChanged, this, status);
    connect(&session.treeList, &TreeListFile::ProgressChanged, this,
            [status](const QString& text, int) { status(text); });
    connect(&session.oldLinks, &OldLinks::ProgressChanged, this,
            [status](const QString& text, int) { status(text); });
    connect(&engine, &CrawlEngine::URLChanged, this,
            [this, queued](const QString& url) { Send("page", queued() + url); });
    connect(&engine, &CrawlEngine::DownloadingChanged, this, [this](const QString& name) {
        if (!name.isEmpty())
            Send("downloading", name);
    });
    // The address goes before the reason because the client cuts at the first space, and a reason
    // is free text.
    connect(&engine, &CrawlEngine::FetchFailed, this,
            [this](const QString&, const QString& address, const QString& reason) {
                Send("failed", address + QLatin1Char(' ') + reason);
            });
    connect(&engine, &CrawlEngine::PictureSkipped, this,
            [this](const QString&, const QString& address) { Send("skipped", address); });
    AsyncBitmap& bitmap = session.bitmap;
    // FetchDone alone does not mean that a picture arrived, hence the question to the fetcher
    // before its size is sent.
    connect(&bitmap, &AsyncBitmap::FetchDone, this, [this, &bitmap] {
        if (bitmap.DownloadCompleted())
            Send("picture", QString::number(bitmap.WrittenSize()));
    });
    // The crawl ends at the end of its list, or when it stops or stalls (the
    // Start buttons come back without that end); the check waits for the
    // page cycle that re-enables them on its way to the next load.
    const auto over = [this] {
        // Several signals can report the same end; only the first gets through, and none does
        // after Finish.
        if (!std::exchange(m_Over, true))
            Q_EMIT CrawlOver();
    };
    connect(&engine, &CrawlEngine::CrawlFinished, this, over);
    connect(&engine, &CrawlEngine::ButtonsChanged, this, [this, &engine, over] {
        QTimer::singleShot(0, this, [&engine, over] {
            if (!engine.Crawling() && !engine.Browser()->Busy())
                over();
        });
    });
}

void CrawlHandover::Finish(int status, int pictures, int links, const QString& notSaved)
{
    m_Over = true;
    // The free text is filled in last, so a "%1" inside it is left as it is.
    Send("done", QStringLiteral("%1 %2 %3 %4").arg(status).arg(pictures).arg(links).arg(notSaved));
    m_Finished = true;
    if (m_Peer) {
        m_Peer->flush();
        m_Peer->disconnectFromServer(); // once what was written has gone
    }
    deleteLater();
}

CrawlHandoverClient::CrawlHandoverClient(QLocalSocket* peer, const CrawlHandover::Request& request,
                                         QObject* parent)
    : QObject(parent), m_Peer(peer)
{
    connect(peer, &QLocalSocket::readyRead, this, &CrawlHandoverClient::Read);
    // The last lines may still lie unread when the connection closes. They are read first, so that
    // a "done" among them ends the talk properly and Lost is not raised.
    connect(peer, &QLocalSocket::disconnected, this, [this] {
        Read();
        if (!std::exchange(m_Ended, true))
            Q_EMIT Lost();
    });
    peer->write(CrawlHandover::RequestLine(request));
    peer->flush();
}

// m_Ended stays as it is, so lines are still read until "done" arrives.
void CrawlHandoverClient::Stop()
{
    if (!m_Ended && m_Peer->state() == QLocalSocket::ConnectedState) {
        m_Peer->write("stop\n");
        m_Peer->flush();
    }
}

void CrawlHandoverClient::Read()
{
    while (!m_Ended && m_Peer->canReadLine()) {
        QByteArray line = m_Peer->readLine(kMaxLine);
        if (line.endsWith('\n'))
            line.chop(1);
        const auto [word, rest] = Split(line);
        const QString text = QString::fromUtf8(rest);
        if (word == "busy" || word == "elsewhere") {
            // Set before the signal, so that a receiver which closes the socket does not cause
            // Lost as well.
            m_Ended = true;
            Q_EMIT Refused(word, text);
        } else if (word == "started") {
            Q_EMIT Started();
        } else if (word == "page" || word == "status") {
            const auto [count, what] = Split(rest);
            const qsizetype queued = count.toLongLong();
            if (word == "page")
                Q_EMIT Page(QString::fromUtf8(what), queued);
            else
                Q_EMIT Status(QString::fromUtf8(what), queued);
        } else if (word == "downloading") {
            Q_EMIT Downloading(text);
        } else if (word == "picture") {
            Q_EMIT Picture(rest.toLongLong());
        } else if (word == "skipped") {
            Q_EMIT Skipped(text);
        } else if (word == "failed") {
            const auto [address, reason] = Split(rest);
            Q_EMIT Failed(QString::fromUtf8(address), QString::fromUtf8(reason));
        } else if (word == "done") {
            const QList<QByteArray> parts = rest.split(' ');
            m_Ended = true;
            const int status = parts.value(0).toInt();
            const int pictures = parts.value(1).toInt();
            const int links = parts.value(2).toInt();
            // The unsaved text may hold spaces, so it is cut by position, not taken from the
            // parts. For "0 120 3400 tree" the three numbers take 1 + 3 + 4 characters and their
            // spaces 3, so the text begins at 11.
            const qsizetype skip = parts.value(0).size() + parts.value(1).size() + parts.value(2).size() + 3;
            Q_EMIT Finished(status, pictures, links, QString::fromUtf8(rest.mid(skip)).trimmed());
        }
    }
}

} // namespace crawl
