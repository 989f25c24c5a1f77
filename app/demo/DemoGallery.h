#pragma once
// A small picture gallery served on 127.0.0.1 for the demonstration: a
// front page linking to two albums and a page without pictures, a banner
// and a log-out link for the patterns to turn away, and pictures drawn at
// start (PNG and JPEG), so nothing has to be fetched from outside.
#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>

class QTcpServer;
class QTcpSocket;

namespace demo {

class DemoGallery : public QObject {
    Q_OBJECT
public:
    explicit DemoGallery(QObject* parent = nullptr);

    bool Listen();
    // "http://127.0.0.1:<port>" + path.
    QString Url(const QString& path) const;
    int PictureCount() const { return m_Pictures; }
    int Requests() const { return m_Requests; }

private:
    struct Answer {
        QByteArray type;
        QByteArray body;
    };
    void AddPage(const QString& path, const QString& title, const QStringList& links,
                 const QStringList& pictures);
    void AddPicture(const QString& path, const char* format, int hue, int shapes);
    void Read(QTcpSocket* socket);

    QTcpServer* m_Server = nullptr;
    QHash<QString, Answer> m_Answers;
    QHash<QTcpSocket*, QByteArray> m_Buffers;
    int m_Pictures = 0;
    int m_Requests = 0;
};

} // namespace demo
