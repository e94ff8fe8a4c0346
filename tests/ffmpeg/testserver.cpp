#include "testserver.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

namespace {
constexpr int maxRequestSize = 16 * 1024;

QByteArray reason(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 302:
        return "Found";
    case 404:
        return "Not Found";
    default:
        return "Status";
    }
}
} // namespace

TestServer::TestServer() : m_server(new QTcpServer(this)) {
    m_server->listen(QHostAddress::LocalHost, 0);
    connect(m_server, &QTcpServer::newConnection, this, &TestServer::onConnection);
}

TestServer::~TestServer() = default;

QString TestServer::host() const {
    return QString("127.0.0.1:%1").arg(m_server->serverPort());
}

void TestServer::redirect(const QString& path, const QString& location) {
    Route r;
    r.status = 302;
    r.headers << qMakePair(QByteArray("Location"), location.toUtf8());
    m_routes[path] = r;
}

void TestServer::onConnection() {
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QObject::destroyed, this, [this, socket] { m_pending.remove(socket); });
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
            QByteArray& pending = m_pending[socket];
            pending += socket->readAll();
            if (pending.size() > maxRequestSize) {
                socket->abort();
                return;
            }
            if (pending.contains("\r\n\r\n") && !socket->property("answered").toBool())
                answer(socket, pending);
        });
    }
}

void TestServer::answer(QTcpSocket* socket, const QByteArray& request) {
    socket->setProperty("answered", true);
    const QList<QByteArray> words = request.left(request.indexOf("\r\n")).split(' ');
    const QString path = words.size() >= 2 ? QString::fromUtf8(words[1]) : QString();
    m_requests << path;

    Route r;
    if (m_routes.contains(path)) {
        r = m_routes.value(path);
    } else {
        r.status = 404;
        r.body = "not here: " + path.toUtf8();
    }
    QByteArray head = "HTTP/1.1 " + QByteArray::number(r.status) + " " + reason(r.status) + "\r\n";
    for (const auto& h : r.headers)
        head += h.first + ": " + h.second + "\r\n";
    if (r.sendLength)
        head += "Content-Length: " + QByteArray::number(r.body.size()) + "\r\n";
    head += "Connection: close\r\n\r\n";
    socket->write(head);
    const QByteArray body = r.truncateTo >= 0 ? r.body.left(r.truncateTo) : r.body;
    const int pieces = qMax(1, r.pieces);
    const int step = (body.size() + pieces - 1) / pieces;
    for (int at = 0; at < body.size(); at += qMax(1, step)) {
        socket->write(body.mid(at, step));
        socket->flush();
    }
    if (!r.stall)
        socket->disconnectFromHost();
}
