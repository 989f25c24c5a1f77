/*
 * Answers HTTP requests from memory. The constructor builds the pages and pictures into m_Answers,
 * keyed by path, so Read has only to look one up. Bytes of a connection gather in m_Buffers until
 * the request head is complete; then one answer goes out and the connection closes. Listen must
 * succeed before Url gives a usable address, because the port is not known earlier.
 */
#include "DemoGallery.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QTcpServer>
#include <QTcpSocket>

namespace demo {

DemoGallery::DemoGallery(QObject* parent) : QObject(parent), m_Server(new QTcpServer(this))
{
    // The albums link back here and the banner is shown again on the forest page, so a crawler
    // meets both link loops and a repeated picture.
    AddPage(QStringLiteral("/index.html"), QStringLiteral("Sample Gallery"),
            {QStringLiteral("/albums/coast.html"), QStringLiteral("/albums/forest.html"),
             QStringLiteral("/about.html"), QStringLiteral("/logout.html")},
            {QStringLiteral("/img/banner.png"), QStringLiteral("/img/welcome.png")});
    AddPage(QStringLiteral("/albums/coast.html"), QStringLiteral("Coast"),
            {QStringLiteral("/index.html"), QStringLiteral("/albums/forest.html")},
            {QStringLiteral("/img/coast-dawn.jpg"), QStringLiteral("/img/coast-noon.jpg"),
             QStringLiteral("/img/coast-dusk.png")});
    AddPage(QStringLiteral("/albums/forest.html"), QStringLiteral("Forest"), {QStringLiteral("/index.html")},
            {QStringLiteral("/img/forest-moss.jpg"), QStringLiteral("/img/forest-fern.png"),
             QStringLiteral("/img/banner.png")});
    AddPage(QStringLiteral("/about.html"), QStringLiteral("About"), {QStringLiteral("/index.html")}, {});
    AddPage(QStringLiteral("/logout.html"), QStringLiteral("Logged out"), {}, {});

    // The format is the name handed to Qt's image writer, and it also decides the content type in
    // AddPicture.
    const struct {
        const char* path;
        const char* format;
        int hue;
        int shapes;
    } pictures[] = {
        {"/img/banner.png", "PNG", 0, 1},        {"/img/welcome.png", "PNG", 200, 4},
        {"/img/coast-dawn.jpg", "JPEG", 20, 6},  {"/img/coast-noon.jpg", "JPEG", 190, 5},
        {"/img/coast-dusk.png", "PNG", 280, 7},  {"/img/forest-moss.jpg", "JPEG", 100, 8},
        {"/img/forest-fern.png", "PNG", 130, 3},
    };
    for (const auto& p : pictures)
        AddPicture(QLatin1String(p.path), p.format, p.hue, p.shapes);
    connect(m_Server, &QTcpServer::newConnection, this, [this] {
        // One signal may stand for several waiting connections, so the queue is emptied each time.
        while (QTcpSocket* socket = m_Server->nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { Read(socket); });
            connect(socket, &QTcpSocket::disconnected, socket, [this, socket] {
                // The entry goes before the socket does, or a later socket at the same address
                // would inherit old bytes. Deletion is deferred because this runs inside the
                // socket's own signal.
                m_Buffers.remove(socket);
                socket->deleteLater();
            });
        }
    });
}

bool DemoGallery::Listen()
{
    // Port 0 lets the system choose a free port.
    return m_Server->listen(QHostAddress::LocalHost, 0);
}

QString DemoGallery::Url(const QString& path) const
{
    // The port is filled in first, so a percent sign in the path is not taken for a placeholder.
    return QStringLiteral("http://127.0.0.1:%1%2").arg(m_Server->serverPort()).arg(path);
}

void DemoGallery::AddPage(const QString& path, const QString& title, const QStringList& links,
                          const QStringList& pictures)
{
    // Only the title is escaped; paths go in as they stand and must hold no quotes or markup.
    QString html = QStringLiteral("<!DOCTYPE html><html><head><title>%1</title></head><body><h1>%1</h1>")
                       .arg(title.toHtmlEscaped());
    for (const QString& picture : pictures)
        html += QStringLiteral("<img src=\"%1\" alt=\"\">").arg(picture);
    html += QStringLiteral("<ul>");
    for (const QString& link : links)
        html += QStringLiteral("<li><a href=\"%1\">%1</a></li>").arg(link);
    html += QStringLiteral("</ul></body></html>");
    m_Answers.insert(path, {"text/html; charset=utf-8", html.toUtf8()});
}

// A landscape-like picture: a sky gradient in the hue, and circles.
void DemoGallery::AddPicture(const QString& path, const char* format, int hue, int shapes)
{
    QImage image(320, 240, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient sky(0, 0, 0, 240);
    sky.setColorAt(0, QColor::fromHsv(hue, 90, 250));
    sky.setColorAt(1, QColor::fromHsv((hue + 40) % 360, 200, 120));
    painter.fillRect(image.rect(), sky);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    for (int i = 0; i < shapes; ++i) {
        // The remainder keeps the hue within 0 to 359: with hue 280, circle 3 gets 370, which
        // becomes 10.
        painter.setBrush(QColor::fromHsv((hue + 30 * i) % 360, 160, 230, 170));
        const int r = 18 + 9 * (i % 4);
        // Centres stay within x 30 to 289 and y 60 to 209. Circle 4 has x = 30 + 268 % 260 = 38, y
        // = 60 + 164 % 150 = 74 and radius 18 again.
        painter.drawEllipse(QPoint(30 + (i * 67) % 260, 60 + (i * 41) % 150), r, r);
    }
    // Painting has to end before the image is encoded.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    m_Answers.insert(path, {QByteArray(qstrcmp(format, "PNG") == 0 ? "image/png" : "image/jpeg"), bytes});
    ++m_Pictures;
}

void DemoGallery::Read(QTcpSocket* socket)
{
    QByteArray& buffer = m_Buffers[socket];
    buffer += socket->readAll();
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    // A request may arrive in pieces; what has come so far stays in the buffer for the next call.
    if (end < 0)
        return;
    const QList<QByteArray> request = buffer.left(buffer.indexOf("\r\n")).split(' ');
    buffer.clear();
    ++m_Requests;
    // "GET /index.html?x=1 HTTP/1.1" yields "/index.html". A malformed line without a second word
    // yields an empty path, which has no entry and gets the 404.
    const QString path = QString::fromLatin1(request.value(1)).section(QLatin1Char('?'), 0, 0);
    const auto found = m_Answers.constFind(path);
    const bool ok = found != m_Answers.constEnd();
    const QByteArray body = ok ? found->body : QByteArray("<html><body>Not found</body></html>");
    QByteArray head = ok ? "HTTP/1.1 200 OK\r\n" : "HTTP/1.1 404 Not Found\r\n";
    head += "Content-Type: " + (ok ? found->type : QByteArray("text/html")) + "\r\n";
    // The length is that of the full body even for HEAD, whose answer leaves the body out.
    head += "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n";
    socket->write(head + (request.value(0) == "HEAD" ? QByteArray() : body));
    // Closes only after the written bytes have been sent.
    socket->disconnectFromHost();
}

} // namespace demo
