#pragma once
// A crawl handed from one program to another: the headless command, started
// while the window owns the collection, asks the window to crawl instead of
// writing the folder itself, and shows what the window's crawl reports.
// Both sides speak over the window's local socket (platform::SingleInstanceLock)
// in lines of UTF-8 text:
//
//   asker:  "crawl static|browser <target folder>"   later "stop" to end it early
//   holder: "busy <why>" or "elsewhere <its folder>", and the conversation ends;
//           or "started", then "page <queued> <address>", "status <queued> <text>",
//           "downloading <name>", "picture <bytes>", "skipped <address>" (the picture
//           counted last was too small to keep), and at the end
//           "done <status> <pictures in the tree> <visited links> <what could not be saved>".
#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

class QLocalSocket;

namespace crawl {

class CrawlSession;

class CrawlHandover : public QObject {
    Q_OBJECT
public:
    struct Request {
        bool withBrowser = false; // pages in the embedded browser rather than the static host
        QString folder;           // the collection the asker would have written
    };
    static QByteArray RequestLine(const Request& request);
    // The request of a "crawl" line; none for any other line.
    static std::optional<Request> ParseRequest(const QByteArray& line);

    // The holder's side of the conversation on `peer`, which it takes over.
    explicit CrawlHandover(QLocalSocket* peer, QObject* parent = nullptr);
    ~CrawlHandover() override;

    // The holder will not crawl: it crawls already ("busy"), or it writes
    // another folder ("elsewhere"). The conversation ends, and this object
    // goes once the event loop runs, as after Finish.
    void Refuse(const QByteArray& word, const QString& text);
    // The crawl of `session` has started: its progress goes to the asker.
    void Begin(CrawlSession& session);
    // The crawl is over and saved: the run's exit status and its counts;
    // the conversation ends.
    void Finish(int status, int pictures, int links, const QString& notSaved);
    bool Finished() const { return m_Finished; }

Q_SIGNALS:
    // The crawl started by Begin has ended (its list done, stopped or stalled).
    void CrawlOver();
    // The asker wants the crawl to stop, or has gone before its end.
    void StopRequested();

private:
    void Send(const QByteArray& word, const QString& text = QString());
    void Read();

    QPointer<QLocalSocket> m_Peer;
    bool m_Begun = false;
    bool m_Over = false;
    bool m_Finished = false;
};

// The asker's side: sends the request and reports each line it gets back.
class CrawlHandoverClient : public QObject {
    Q_OBJECT
public:
    // `peer` is connected to the holder; it stays the caller's.
    CrawlHandoverClient(QLocalSocket* peer, const CrawlHandover::Request& request, QObject* parent = nullptr);
    // Asks the holder to stop the crawl; its end still comes as Finished.
    void Stop();

Q_SIGNALS:
    void Refused(const QByteArray& word, const QString& text);
    void Started();
    void Page(const QString& address, qsizetype queued);
    void Status(const QString& text, qsizetype queued);
    void Downloading(const QString& name);
    void Picture(qint64 bytes);
    // The picture of the last Picture was not kept, being too small.
    void Skipped(const QString& address);
    // A page or picture of the crawl failed, and why.
    void Failed(const QString& address, const QString& reason);
    void Finished(int status, int pictures, int links, const QString& notSaved);
    // The holder went away before the end of the conversation.
    void Lost();

private:
    void Read();

    QLocalSocket* m_Peer;
    bool m_Ended = false;
};

} // namespace crawl
