#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>

class QTcpServer;
class QTcpSocket;

// A tiny HTTP/1.1 server on 127.0.0.1 for download tests: fixed answers per path, one
// request per connection. Unknown paths get a 404 with a short body.
class TestServer : public QObject {
    Q_OBJECT

public:
    struct Route {
        int status = 200;
        QByteArray body;
        QList<QPair<QByteArray, QByteArray>> headers;
        bool sendLength = true; // without it the body ends when the connection closes
        int pieces = 1;         // the body is written in this many parts
        int truncateTo = -1;    // send only this many bytes of the body, then close
        bool stall = false;     // with truncateTo: keep the connection open, silent
    };

    TestServer();
    ~TestServer() override;

    // "127.0.0.1:<port>", as a download host.
    QString host() const;
    QString url(const QString& path) const { return "http://" + host() + path; }

    void route(const QString& path, const Route& answer) { m_routes[path] = answer; }
    void serve(const QString& path, const QByteArray& body) { m_routes[path] = Route{200, body}; }
    void redirect(const QString& path, const QString& location);

    // Paths requested so far, in order.
    const QStringList& requests() const { return m_requests; }

private:
    void onConnection();
    void answer(QTcpSocket* socket, const QByteArray& request);

    QTcpServer* m_server;
    QMap<QString, Route> m_routes;
    QStringList m_requests;
    QHash<QTcpSocket*, QByteArray> m_pending;
};
